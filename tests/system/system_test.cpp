/*
 * Checks the low-level POSIX helpers. WriteAll must keep going through short writes and writes
 * interrupted by a signal, and must return the errno of a write that fails. UniqueFd must pass its
 * descriptor on when moved and return the result of close. SignalPipe must turn a caught signal
 * into a byte in a non-blocking pipe and put the earlier handler back when it goes out of scope.
 */
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "system/signal_pipe.h"
#include "system/unique_fd.h"
#include "system/write_all.h"
#include "tests/support/fd_io.h"

namespace quelvar::system {
namespace {

// Does nothing; installed without SA_RESTART so SIGUSR1 interrupts a blocked write instead of
// ending the process.
extern "C" void IgnoreSignal(int) {}

// A pipe far smaller than the text makes every write short; signals without SA_RESTART
// interrupt the writes that wait for room. The reader must get every byte, in order.
TEST(WriteAllTest, GoesOnAfterShortAndInterruptedWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  ::fcntl(writeEnd.Get(), F_SETPIPE_SZ, 4096);
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = IgnoreSignal;  // no SA_RESTART
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  std::string text;
  // Distinct numbered lines up to at least 1 << 20 = 1048576 bytes, so any byte lost, repeated or
  // reordered makes the final comparison fail.
  for (int i = 0; text.size() < (1 << 20); ++i) {
    text += std::to_string(i) + '\n';
  }
  const pthread_t writer = ::pthread_self();
  std::atomic<bool> done = false;
  std::string received;
  std::thread reader([&] {
    char chunk[1000];
    ssize_t count;
    while ((count = ::read(readEnd.Get(), chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(count));
      // Signals the writer after every chunk while it may be blocked waiting for room; `done`
      // stops the signals once WriteAll has returned.
      if (!done) {
        ::pthread_kill(writer, SIGUSR1);
      }
    }
  });
  const int error = WriteAll(writeEnd.Get(), text);
  done = true;
  // Closing the write end lets the reader's read return 0, so its loop ends before the join.
  writeEnd.Close();
  reader.join();
  ::sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(error, 0);
  EXPECT_EQ(received, text);
}

TEST(WriteAllTest, GivesTheErrnoOfAFailedWrite) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd readEnd(fds[0]);
  readEnd.Close();
  const UniqueFd writeEnd(fds[1]);
  // With SIGPIPE ignored, a write to a pipe without a reader fails with EPIPE instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(WriteAll(writeEnd.Get(), "lost"), EPIPE);
}

TEST(UniqueFdTest, MoveHandsOverTheDescriptorAndCloseReportsItsError) {
  UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(first.IsOpen());
  const int fd = first.Get();
  UniqueFd second(std::move(first));
  EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(second.Get(), fd);
  EXPECT_EQ(second.Close(), 0);
  // fcntl fails on a closed descriptor, which shows that the last owner closed it.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed once, by its last owner
  EXPECT_EQ(UniqueFd(1000000).Close(), EBADF);
}

TEST(SignalPipeTest, SignalWakesThePipeUntilDrainedAndOldHandlerComesBack) {
  struct sigaction before {};
  ::sigaction(SIGUSR2, nullptr, &before);
  {
    SignalPipe pipe({SIGUSR2}, SignalPipe::Restart::kNo);
    ASSERT_TRUE(pipe.IsOpen());
    EXPECT_FALSE(pipe.Caught());
    ::raise(SIGUSR2);
    EXPECT_TRUE(pipe.Caught());
    char byte = 0;
    // The caught signal arrives as one byte holding its number.
    ASSERT_EQ(::read(pipe.ReadFd(), &byte, 1), 1);
    EXPECT_EQ(byte, SIGUSR2);
    ::raise(SIGUSR2);
    pipe.Drain();
    EXPECT_FALSE(pipe.Caught());
    EXPECT_EQ(::read(pipe.ReadFd(), &byte, 1), -1);  // empty, and it never blocks
  }
  struct sigaction after {};
  ::sigaction(SIGUSR2, nullptr, &after);
  // Leaving the scope above destroyed the SignalPipe, which must have restored the handler read
  // before it.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace quelvar::system
