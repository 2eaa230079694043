// The error kinds of the bot. Each carries one line of text; the guards of the
// scan and of the main loop catch std::exception and print what() after a tag.
// The user's interrupt is deliberately not a std::exception (see interrupt.h).
#pragma once

#include <stdexcept>
#include <string>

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

// A file of the bot (trade ledger, heartbeat, reports) could not be written or read.
class FileError : public Error {
 public:
  using Error::Error;
};

}  // namespace zarner
