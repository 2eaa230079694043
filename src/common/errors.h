// The error kinds of the bot. Each carries one line of text; the guards of the
// scan and of the main loop catch std::exception and print what() after a tag.
// The user's interrupt is deliberately not a std::exception (see interrupt.h).
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace zarner {

// Base of every error the bot raises itself.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that does not read by its parse rule (settings, stored values).
class ParseError : public Error {
 public:
  using Error::Error;
};

// A start-up failure: missing settings file, a failed validation, a folder.
class ConfigError : public Error {
 public:
  using Error::Error;
};

// A start the bot refuses although its settings are valid: another bot on
// the same store, or a store that a live run must not trade from.
class StartError : public Error {
 public:
  using Error::Error;
};

// A database failure: open, statement, commit; or a stored value of the wrong kind.
class StoreError : public Error {
 public:
  using Error::Error;
};

// A refused booking or other bad argument handed to the ledger.
class BookingError : public Error {
 public:
  using Error::Error;
};

// The exchange answered with an error, a bad document or unusable data.
class ExchangeError : public Error {
 public:
  using Error::Error;
};

// The HTTP layer failed: no connection, time-out, a cut or dropped answer.
// The signed request retries this kind; public requests pass it on.
class TransportError : public ExchangeError {
 public:
  using ExchangeError::ExchangeError;
};

// The exchange answered a signed request with an error code (HTTP 400 or
// more, or a code other than "0"). `code` is the answer's code text, "" when
// it had none, so a caller can tell "order does not exist" (51603) apart;
// `s_code` is the first data element's sCode, where a refused placement
// gives its reason (51121: not a multiple of the lot size), "" when none.
class OkxApiError : public ExchangeError {
 public:
  OkxApiError(const std::string& text, std::string code, std::string s_code = "")
      : ExchangeError(text), code_(std::move(code)), s_code_(std::move(s_code)) {}
  const std::string& code() const { return code_; }
  const std::string& s_code() const { return s_code_; }

 private:
  std::string code_;
  std::string s_code_;
};

// An order that cannot be read back or ended without a usable fill.
class OrderError : public ExchangeError {
 public:
  using ExchangeError::ExchangeError;
};

// An order that was still working when the wait for its fill ran out.
class OrderTimeout : public OrderError {
 public:
  using OrderError::OrderError;
};

// A cancellation that filled nothing: the order is over and there is nothing
// to book. The only final record after which a pending order may be cleared.
class OrderUnfilled : public OrderError {
 public:
  using OrderError::OrderError;
};

// A record that cannot be booked as it reads: a fill state without a usable
// quantity or price, or a fill that contradicts the order that was sent. The
// pair is held until a later look reads a fill that can be booked.
class FillInDoubt : public OrderError {
 public:
  using OrderError::OrderError;
};

// A record that is not about the order asked after: another pair, side or
// order, or one that leaves them out. Like any doubt it holds the pair; its
// text says what disagrees.
class RecordDisagrees : public FillInDoubt {
 public:
  using FillInDoubt::FillInDoubt;
};

// A console line that could not be written (a closed pipe, a full disk).
class ConsoleError : public Error {
 public:
  using Error::Error;
};

// A file of the bot (trade ledger, heartbeat, reports) could not be written or read.
class FileError : public Error {
 public:
  using Error::Error;
};

}  // namespace zarner
