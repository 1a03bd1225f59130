// The link's line layer, src/link/line: the byte channel of the modem modes
// (a serial device with a modem, or a TCP line) and the frames the link's
// messages travel in on it. It may use the layers below the link and the
// link's transport and service folders; the session above checks that a
// frame takes its longest message.
//
// The modem line: the byte channel of the modem game modes. Two forms: a
// serial device with a modem behind it (termios raw 8N1, carrier from the
// modem-status lines) and a TCP line for play without a modem, whose own
// command interpreter answers the AT commands a modem would (dial connects
// to host:port, answering listens on a port, the result codes, carrier
// while the connection is up, the "+++" escape with its guard time).
//
// Every operation runs on the game thread and never blocks: bytes written
// are kept and handed to the device or socket as it takes them, bytes
// read are what has arrived. Times are the game clock's (CurrentClock), so
// the guard time of the escape runs on a test's virtual clock too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace dz::link {

// Line speeds by speed index 0 to 4, in bits per second.
constexpr int kLineSpeedCount = 5;
extern const int kLineSpeedBps[kLineSpeedCount];

// The modem-status lines of a serial port. The real one asks the device;
// a pseudo-terminal has no such lines, so tests give their own.
class LineStatus {
 public:
  virtual ~LineStatus() = default;
  // Data carrier detect; false when it cannot be asked.
  virtual bool Carrier(int fd) = 0;
  // Raises or drops data terminal ready.
  virtual void SetDtr(int fd, bool on) = 0;
};

// TIOCMGET / TIOCMBIS / TIOCMBIC on the device.
class ModemStatusLines final : public LineStatus {
 public:
  bool Carrier(int fd) override;
  void SetDtr(int fd, bool on) override;
};

class LineWatch;  // line.cpp

class Line {
 public:
  Line();
  virtual ~Line();  // the watch stops first
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  // Opens the device or prepares the interpreter; false when there is no
  // modem to talk to. Opening an open line does nothing.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // The line speed by speed index (0 to 4); others are refused.
  virtual bool SetSpeed(int index) = 0;
  // Keeps the bytes for the line; false when it is not open or already
  // holds its limit of unsent bytes.
  virtual bool Write(const uint8_t* bytes, size_t length) = 0;
  // Up to max bytes that have arrived; never waits.
  virtual size_t Read(uint8_t* out, size_t max) = 0;
  virtual size_t Available() = 0;
  // The modem reports a carrier: a connection to the partner is up.
  virtual bool Carrier() = 0;
  // Data terminal ready: dropping it makes the modem hang up (the TCP
  // line closes its connection); it stays low until raised again.
  virtual void SetDtr(bool on) = 0;
  // Moves bytes and advances a call or an answer; every operation above
  // does this first.
  virtual void Poll() = 0;
  // Descriptors a wait may watch for the line's progress (-1 none); the
  // number given.
  virtual int WaitFds(int out[2]) const = 0;
  // Bytes not yet handed to the device or socket.
  virtual size_t Unsent() const = 0;

  // Watching: a thread of the line's own waits on its descriptors and
  // calls wake (from that thread) once one is ready, so that the game's
  // pump sleeps until bytes come instead of looking every few
  // milliseconds. Set once, before use; empty: no watching.
  void SetWake(std::function<void()> wake);
  bool Watched() const { return watch_ != nullptr; }
  // Watches the descriptors the line has now (WaitFds) until one is ready;
  // after its wake-up the watch waits for the next call. Game thread.
  void ArmWatch();

 private:
  std::unique_ptr<LineWatch> watch_;
};

// The most unsent bytes a line keeps before writes are refused.
constexpr size_t kLineOutLimit = 65536;

// A serial device (the status lines not owned; null: the real ones).
std::unique_ptr<Line> MakeSerialLine(const std::string& device, LineStatus* status = nullptr);

// What the TCP line needs from the settings.
struct TcpLineSettings {
  uint16_t listenPort = 0;      // answering listens here (0: any free port)
  std::string directAddress;    // "ATD" without a number dials this
  std::string bindAddress = "0.0.0.0";
};
class TcpLine;
std::unique_ptr<TcpLine> MakeTcpLine(const TcpLineSettings& settings);

// The TCP line, with what tests need to see of it.
class TcpLine : public Line {
 public:
  // The port the line listens on while it answers (0 when not listening).
  virtual uint16_t ListeningPort() const = 0;
  // Listens on the settings' port now (an answer may then come at once).
  virtual bool StartListening() = 0;
};

// Parses "host:port" (host a name or IPv4 address, port 1 to 65535).
bool ParseLineAddress(const std::string& text, std::string& host, uint16_t& port);

// The line the settings name: section "Modem", key "Line" = "serial" with
// "Device" (default /dev/ttyS0), or "tcp" with "ListenPort" (default
// 34900), "DirectAddress" and "Bind"; anything else (or no file) is no
// line. Tells which form in kind ("", "serial", "tcp").
std::unique_ptr<Line> MakeLineFromSettings(const std::string& iniPath, std::string* kind = nullptr);

constexpr uint16_t kDefaultLinePort = 34900;

}  // namespace dz::link
