#include "ui/program_line.h"

#include <QRegularExpression>
#include <QStringList>

namespace quelvar {
namespace {

bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t';
}

// The line without an "N" label at its start ("N20", "n20 ").
QString WithoutLabel(const QString& line) {
  const QString trimmed = line.trimmed();
  if (!trimmed.startsWith(u'N', Qt::CaseInsensitive)) {
    return trimmed;
  }
  qsizetype end = 1;
  while (end < trimmed.size() && trimmed[end].isDigit()) {
    ++end;
  }
  return end > 1 ? trimmed.mid(end) : trimmed;
}

QChar LastNonBlank(const QString& text) {
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    if (!IsBlank(text[i])) {
      return text[i];
    }
  }
  return {};
}

// Where a value, "]" or ";" ends what came before, an expression cannot go on with "[".
bool EndsAValue(QChar c) {
  return c.isDigit() || c == u'.' || c == u']' || c == u';';
}

// The first character after the ")" that closes the "(" at `open`, blanks skipped.
QChar AfterGroup(const QString& line, qsizetype open) {
  const qsizetype close = line.indexOf(u')', open);
  if (close < 0) {
    return {};
  }
  for (qsizetype i = close + 1; i < line.size(); ++i) {
    if (!IsBlank(line[i])) {
      return line[i];
    }
  }
  return {};
}

bool IsOperatorStart(QChar c) {
  return QStringLiteral("+-*/^").contains(c) || c.isLetter();
}

bool OpensComment(const QString& line, qsizetype open, const QString& before) {
  const QChar previous = LastNonBlank(before);
  if (previous.isNull()) {
    return !IsOperatorStart(AfterGroup(line, open));
  }
  return EndsAValue(previous);
}

QString StatementFromLine(const QString& programLine) {
  const QString line = WithoutLabel(programLine);
  QString statement;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (c == u'(' && OpensComment(line, i, statement)) {
      const qsizetype close = line.indexOf(u')', i);
      if (close < 0) {
        break;  // a comment left open runs to the end of the line
      }
      i = close;
    } else if (c == u'(' || c == u')') {
      statement += c == u'(' ? u'[' : u']';
    } else {
      statement += c;
    }
  }
  statement = statement.trimmed();
  if (statement.endsWith(u';')) {
    statement.chop(1);
  }
  return statement.trimmed();
}

}  // namespace

QString StatementFromProgramLine(const QString& text) {
  for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
    if (line.trimmed() == u'%') {
      continue;
    }
    if (QString statement = StatementFromLine(line); !statement.isEmpty()) {
      return statement;
    }
  }
  return {};
}

}  // namespace quelvar
