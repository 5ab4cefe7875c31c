// A minimal X session manager (XSMP over ICE) for the end-to-end test: it accepts one
// local client. The first line on its standard input asks that client to save before a
// shutdown, as a desktop does at logout; the second tells it to die. Between the two the
// test checks what the client saved: a desktop may end the client at any moment after it
// has said it saved.
//
// Prints "SESSION_MANAGER=<address>" once it listens, then one line per step it sees:
// "registered", "saved", "closed". Ends when the client closes its connection, or fails
// after a minute.

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned kTimeLimitSeconds = 60;
constexpr int kErrorLength = 256;

SmsConn client = nullptr;
bool closed = false;

void Say(const char* step) {
  std::printf("%s\n", step);
  std::fflush(stdout);
}

Status RegisterClient(SmsConn conn, SmPointer, char* previousId) {
  std::free(previousId);
  char* id = SmsGenerateClientID(conn);
  static char fallbackId[] = "1quelvar-test-client";
  const Status status = SmsRegisterClientReply(conn, id != nullptr ? id : fallbackId);
  std::free(id);
  Say("registered");
  return status;
}

void InteractRequest(SmsConn conn, SmPointer, int) {
  SmsInteract(conn);
}
void InteractDone(SmsConn, SmPointer, Bool) {}
void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void SaveYourselfPhase2Request(SmsConn conn, SmPointer) {
  SmsSaveYourselfPhase2(conn);
}

void SaveYourselfDone(SmsConn, SmPointer, Bool success) {
  Say(success ? "saved" : "save failed");
}

void CloseConnection(SmsConn conn, SmPointer, int count, char** reasons) {
  SmFreeReasons(count, reasons);
  IceCloseConnection(SmsGetIceConnection(conn));
  SmsCleanUp(conn);
  client = nullptr;
  closed = true;
}

void SetProperties(SmsConn, SmPointer, int count, SmProp** properties) {
  for (int i = 0; i < count; ++i) {
    SmFreeProperty(properties[i]);
  }
  std::free(properties);
}
void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
  for (int i = 0; i < count; ++i) {
    std::free(names[i]);
  }
  std::free(names);
}
void GetProperties(SmsConn conn, SmPointer) {
  SmsReturnProperties(conn, 0, nullptr);
}

Status NewClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
  client = conn;
  callbacks->register_client.callback = RegisterClient;
  callbacks->interact_request.callback = InteractRequest;
  callbacks->interact_done.callback = InteractDone;
  callbacks->save_yourself_request.callback = SaveYourselfRequest;
  callbacks->save_yourself_phase2_request.callback = SaveYourselfPhase2Request;
  callbacks->save_yourself_done.callback = SaveYourselfDone;
  callbacks->close_connection.callback = CloseConnection;
  callbacks->set_properties.callback = SetProperties;
  callbacks->delete_properties.callback = DeleteProperties;
  callbacks->get_properties.callback = GetProperties;
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
          SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
          SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
  return 1;
}

// Only clients on this machine may connect; no authentication is asked of them.
Bool AcceptLocalHost(char* hostName) {
  const std::string_view name(hostName != nullptr ? hostName : "");
  return name.starts_with("local/") || name.starts_with("unix/") ? True : False;
}

[[noreturn]] void Fail(const char* what, const char* detail) {
  std::fprintf(stderr, "session manager: %s: %s\n", what, detail);
  std::exit(1);
}

IceConn Accept(IceListenObj listener) {
  IceAcceptStatus status;
  IceConn conn = IceAcceptConnection(listener, &status);
  if (conn == nullptr) {
    return nullptr;
  }
  while (IceConnectionStatus(conn) == IceConnectPending) {
    IceProcessMessages(conn, nullptr, nullptr);
  }
  return IceConnectionStatus(conn) == IceConnectAccepted ? conn : nullptr;
}

}  // namespace

int main() {
  ::alarm(kTimeLimitSeconds);
  char error[kErrorLength] = "";
  if (SmsInitialize("Quelvar test", "1.0", NewClient, nullptr, AcceptLocalHost, kErrorLength,
                    error) == 0) {
    Fail("SmsInitialize", error);
  }
  int listenerCount = 0;
  IceListenObj* listeners = nullptr;
  if (IceListenForConnections(&listenerCount, &listeners, kErrorLength, error) == 0) {
    Fail("IceListenForConnections", error);
  }
  for (int i = 0; i < listenerCount; ++i) {
    IceSetHostBasedAuthProc(listeners[i], AcceptLocalHost);
  }
  char* address = IceComposeNetworkIdList(listenerCount, listeners);
  std::printf("SESSION_MANAGER=%s\n", address);
  std::fflush(stdout);
  std::free(address);

  IceConn connection = nullptr;
  bool stdinOpen = true;
  int requests = 0;
  while (!closed) {
    std::vector<pollfd> fds;
    for (int i = 0; i < listenerCount; ++i) {
      fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
    }
    if (connection != nullptr) {
      fds.push_back({IceConnectionNumber(connection), POLLIN, 0});
    }
    if (stdinOpen) {
      fds.push_back({STDIN_FILENO, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      continue;
    }
    for (int i = 0; i < listenerCount; ++i) {
      if ((fds[static_cast<std::size_t>(i)].revents & POLLIN) != 0 && connection == nullptr) {
        connection = Accept(listeners[i]);
      }
    }
    std::size_t next = static_cast<std::size_t>(listenerCount);
    if (connection != nullptr && next < fds.size() &&
        fds[next].fd == IceConnectionNumber(connection) && fds[next].revents != 0) {
      if (IceProcessMessages(connection, nullptr, nullptr) == IceProcessMessagesIOError &&
          !closed) {
        IceCloseConnection(connection);
        closed = true;
      }
      ++next;
    } else if (connection != nullptr) {
      ++next;
    }
    if (stdinOpen && next < fds.size() && fds[next].revents != 0) {
      char line[64];
      const ssize_t got = ::read(STDIN_FILENO, line, sizeof line);
      stdinOpen = got > 0;
      if (got > 0 && client != nullptr && requests++ == 0) {
        // A logout: save everything, the session is shutting down, the client may ask
        // the user, and there is time for it.
        SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleAny, False);
      } else if (got > 0 && client != nullptr) {
        SmsDie(client);
      }
    }
  }
  Say("closed");
  return 0;
}
