/*
 * Carries bytes over a modem on a serial device or over a TCP socket that behaves like a modem,
 * both behind the Line interface. Outgoing data waits in one queue and received bytes in another;
 * Poll moves them without blocking, and Read, Write and Available call it themselves. On TCP the
 * same stream carries AT commands and their text answers until a call connects, and data
 * afterwards. MakeLineFromSettings picks the form from the ini file and, when there is a host,
 * attaches a watch thread that wakes its pump. The watch fires once, so ArmWatch has to be called
 * again after a wake.
 */
#include "link/line/line.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <sys/eventfd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/ini.h"
#include "shell/host.h"

namespace dz::link {

// Indexed by the speed number that SetSpeed takes; SpeedConstant's table has to keep the same
// order. Both lines start at index 2, which is 2400.
const int kLineSpeedBps[kLineSpeedCount] = {300, 1200, 2400, 4800, 9600};

// ---------------------------------------------------------------- watch

// The thread that waits on a line's descriptors for the game's pump. It
// only ever sees copies of the descriptor numbers, given under its lock; an
// eventfd makes it take a new set (or stop) while it waits. A descriptor
// closed meanwhile reports itself invalid and wakes no one.
class LineWatch {
 public:
  // wake runs on the watch thread, not on the thread that made the line, so it may only do what is
  // allowed from there.
  explicit LineWatch(std::function<void()> wake) : wake_(std::move(wake)) {
    kick_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  ~LineWatch() {
    {
      // stop_ is set under the lock so that the thread can't test it, miss the change and then go
      // to sleep. Kick ends a running poll and the notify ends a wait on cv_; the thread may be in
      // either. The eventfd is closed only after the join, since the loop still polls it.
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    Kick();
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (kick_ >= 0) ::close(kick_);
  }
  LineWatch(const LineWatch&) = delete;
  LineWatch& operator=(const LineWatch&) = delete;

  // Gives the thread the set to wait on and starts it on the first call. An unchanged set that is
  // still armed returns early, so calling this on each pump pass costs no wake-up of the thread.
  void Arm(const int* fds, int count) {
    if (kick_ < 0) return;
    std::unique_lock lk(mu_);
    const bool same = armed_ && count == count_ && std::equal(fds, fds + count, fds_);
    if (same) return;
    count_ = std::clamp(count, 0, 2);
    std::copy(fds, fds + count_, fds_);
    armed_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    lk.unlock();
    cv_.notify_all();
    Kick();
  }

 private:
  void Kick() {
    // Adding 1 to the eventfd's counter makes it readable, which ends the poll. Several kicks add
    // up and are cleared by one read.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(kick_, &one, sizeof one);
  }
  void Loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      // After a wake the thread rests here until the next Arm. Bytes the game has not read yet
      // keep a descriptor readable, so polling again at once would wake the host over and over.
      cv_.wait(lk, [&] { return stop_ || armed_; });
      if (stop_) return;
      // Two line descriptors at most, plus the eventfd in the last place.
      pollfd p[3];
      const int n = count_;
      for (int i = 0; i < n; ++i) p[i] = {fds_[i], POLLIN, 0};
      p[n] = {kick_, POLLIN, 0};
      // The poll has no time limit, so the lock must be free here or Arm and the destructor would
      // block.
      lk.unlock();
      const int r = ::poll(p, static_cast<nfds_t>(n + 1), -1);
      if (p[n].revents & POLLIN) {
        uint64_t v;
        [[maybe_unused]] ssize_t got = ::read(kick_, &v, sizeof v);
      }
      bool ready = false, invalid = false;
      for (int i = 0; r > 0 && i < n; ++i) {
        ready = ready || (p[i].revents & (POLLIN | POLLHUP | POLLERR));
        invalid = invalid || (p[i].revents & POLLNVAL);
      }
      lk.lock();
      // A new set came while waiting: watch that one.
      if (p[n].revents & POLLIN) continue;
      if (ready || invalid) armed_ = false;
      if (ready) {
        // The lock is released around the callback, so a wake that leads back to Arm does not
        // deadlock.
        lk.unlock();
        wake_();
        lk.lock();
      }
    }
  }

  std::function<void()> wake_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread thread_;
  int kick_ = -1;
  int fds_[2] = {-1, -1};
  int count_ = 0;
  bool armed_ = false, stop_ = false;
};

Line::Line() = default;
Line::~Line() = default;

// Replacing or clearing the callback destroys the old watch, which joins its thread; this must
// therefore not be called from inside the wake callback.
void Line::SetWake(std::function<void()> wake) {
  watch_ = wake ? std::make_unique<LineWatch>(std::move(wake)) : nullptr;
}

void Line::ArmWatch() {
  if (!watch_) return;
  int fds[2] = {-1, -1};
  const int n = WaitFds(fds);
  watch_->Arm(fds, n);
}

namespace {

uint32_t Now() { return CurrentClock().TickCount(); }

// Bytes kept for a device or socket, handed on as it takes them.
struct ByteQueue {
  std::deque<uint8_t> bytes;
  void Add(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
  void Add(const std::string& s) { Add(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  // Hands over up to max bytes, oldest first, and returns how many; 0 when the queue is empty.
  size_t Take(uint8_t* out, size_t max) {
    const size_t n = std::min(max, bytes.size());
    std::copy_n(bytes.begin(), n, out);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }
};

// Hands queued bytes to fd while it takes them; false on a write error
// other than a full buffer.
bool Flush(int fd, ByteQueue& q, bool socket) {
  uint8_t chunk[4096];
  while (!q.bytes.empty()) {
    const size_t n = std::min(q.bytes.size(), sizeof chunk);
    std::copy_n(q.bytes.begin(), n, chunk);
    // MSG_NOSIGNAL turns a send to a closed connection into an error return; without it SIGPIPE
    // would end the process by default.
    const ssize_t w = socket ? ::send(fd, chunk, n, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, chunk, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    q.bytes.erase(q.bytes.begin(), q.bytes.begin() + w);
    // A short write means the device or socket is full for now; the rest stays queued for the next
    // Poll.
    if (static_cast<size_t>(w) < n) break;
  }
  return true;
}

// Setting fd to -1 makes a second close harmless; the old number may by then belong to another
// descriptor.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// ---------------------------------------------------------------- serial

speed_t SpeedConstant(int index) {
  // No range check here: SetSpeed lets only valid indexes into speed_.
  static const speed_t k[kLineSpeedCount] = {B300, B1200, B2400, B4800, B9600};
  return k[index];
}

// A line on a terminal device. The modem behind it interprets the commands; this class only passes
// bytes and handles the speed, DTR and carrier signals.
class SerialLine final : public Line {
 public:
  // A status passed in is not owned and must outlive the line, because the destructor still lowers
  // DTR through it. Null selects the line's own real_.
  SerialLine(std::string device, LineStatus* status)
      : device_(std::move(device)), status_(status ? status : &real_) {}
  ~SerialLine() override { Close(); }

  bool Open() override {
    if (fd_ >= 0) return true;
    // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the device from
    // becoming the process's controlling terminal.
    fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    termios t{};
    if (!::isatty(fd_) || ::tcgetattr(fd_, &t) != 0) {
      CloseFd(fd_);
      return false;
    }
    // Raw 8N1; the modem-status lines are read by hand (CLOCAL keeps reads
    // and writes going without carrier), and closing drops DTR.
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL;
    // With both at 0 a read returns at once even when nothing has arrived, which Poll's read loop
    // relies on to end.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, SpeedConstant(speed_));
    ::cfsetospeed(&t, SpeedConstant(speed_));
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
      CloseFd(fd_);
      return false;
    }
    ::tcflush(fd_, TCIOFLUSH);
    // DTR is raised last, when speed and format are set and stale bytes are flushed, so the modem
    // sees a ready machine only then.
    status_->SetDtr(fd_, true);
    return true;
  }

  void Close() override {
    // DTR has to be lowered while the descriptor is still open.
    if (fd_ >= 0) status_->SetDtr(fd_, false);
    CloseFd(fd_);
    in_.bytes.clear();
    out_.bytes.clear();
  }

  bool IsOpen() const override { return fd_ >= 0; }

  // On a closed line the speed is only remembered, and Open applies it.
  bool SetSpeed(int index) override {
    if (index < 0 || index >= kLineSpeedCount) return false;
    speed_ = index;
    if (fd_ < 0) return true;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return false;
    ::cfsetispeed(&t, SpeedConstant(index));
    ::cfsetospeed(&t, SpeedConstant(index));
    // TCSADRAIN lets the bytes already handed to the driver leave at the old speed before the
    // change.
    return ::tcsetattr(fd_, TCSADRAIN, &t) == 0;
  }

  // All or nothing: a block that would push the queue past kLineOutLimit is refused whole, so
  // false means that none of it was queued.
  bool Write(const uint8_t* bytes, size_t length) override {
    if (fd_ < 0 || out_.bytes.size() + length > kLineOutLimit) return false;
    out_.Add(bytes, length);
    Poll();
    return true;
  }

  size_t Read(uint8_t* out, size_t max) override {
    Poll();
    return in_.Take(out, max);
  }

  size_t Available() override {
    Poll();
    return in_.bytes.size();
  }

  bool Carrier() override { return fd_ >= 0 && status_->Carrier(fd_); }

  void SetDtr(bool on) override {
    if (fd_ >= 0) status_->SetDtr(fd_, on);
  }

  void Poll() override {
    if (fd_ < 0) return;
    Flush(fd_, out_, false);
    uint8_t chunk[1024];
    for (;;) {
      const ssize_t r = ::read(fd_, chunk, sizeof chunk);
      if (r > 0) {
        in_.Add(chunk, static_cast<size_t>(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      break;  // nothing waiting (EAGAIN), or the other end is gone (EIO)
    }
  }

  // The watch polls for input only; bytes still in out_ move on the next call to Poll.
  int WaitFds(int out[2]) const override {
    out[0] = fd_;
    return fd_ >= 0 ? 1 : 0;
  }

  size_t Unsent() const override { return out_.bytes.size(); }

 private:
  std::string device_;
  ModemStatusLines real_;
  LineStatus* status_;
  int fd_ = -1;
  int speed_ = 2;
  ByteQueue in_, out_;
};

// ---------------------------------------------------------------- TCP

constexpr uint32_t kGuardMs = 1000;         // the escape's guard time
constexpr uint32_t kDialLimitMs = 30000;    // a call that does not connect

// Plays a modem on sockets. online_ tells data mode from command mode, and conn_ tells whether a
// call is up; after the escape the line is in command mode with conn_ still open. A call being
// dialled is in dial_ and moves to conn_ once it connects, so those two are never open together.
class TcpLineImpl final : public TcpLine {
 public:
  explicit TcpLineImpl(TcpLineSettings s) : settings_(std::move(s)) {}
  ~TcpLineImpl() override { Close(); }

  // Opens no socket; that is left to StartListening and to the commands that dial or answer.
  bool Open() override {
    open_ = true;
    return true;
  }

  void Close() override {
    CloseFd(conn_);
    CloseFd(listen_);
    CloseFd(dial_);
    open_ = false;
    Reset();
    in_.bytes.clear();
  }

  bool IsOpen() const override { return open_; }

  bool SetSpeed(int index) override {
    if (index < 0 || index >= kLineSpeedCount) return false;
    speed_ = index;
    return true;
  }

  bool Write(const uint8_t* bytes, size_t length) override {
    if (!open_) return false;
    // Polling first settles which mode the bytes belong to. If "+++" was written at 5000 ms and
    // "ATH" comes at 6000, the poll sees the guard time over and leaves data mode, so "ATH" is
    // taken as a command and not sent to the partner.
    Poll();
    if (online_) {
      if (out_.bytes.size() + length > kLineOutLimit) return false;
      const uint32_t now = Now();
      for (size_t i = 0; i < length; ++i) DataByte(bytes[i], now);
      Poll();
      return true;
    }
    for (size_t i = 0; i < length; ++i) CommandByte(bytes[i]);
    return true;
  }

  size_t Read(uint8_t* out, size_t max) override {
    Poll();
    return in_.Take(out, max);
  }

  size_t Available() override {
    Poll();
    return in_.bytes.size();
  }

  bool Carrier() override {
    Poll();
    return conn_ >= 0;
  }

  // Lowering DTR hangs up a call that is up; raising it, or lowering it without a call, does
  // nothing.
  void SetDtr(bool on) override {
    if (on || conn_ < 0) return;
    Drop();
    Result("NO CARRIER");
  }

  void Poll() override {
    if (!open_) return;
    const uint32_t now = Now();
    // The escape check comes before the connection: pluses it releases as data go out in this same
    // pass. The dial and listen checks also come first, so a call that has just connected is read
    // at once.
    CheckEscape(now);
    if (dial_ >= 0) PollDial(now);
    if (listen_ >= 0) PollListen();
    if (conn_ >= 0) PollConnection();
  }

  int WaitFds(int out[2]) const override {
    // Two places are enough: conn_ and dial_ exclude each other, which leaves one of them and
    // listen_.
    int n = 0;
    for (int fd : {conn_, dial_, listen_})
      if (fd >= 0 && n < 2) out[n++] = fd;
    return n;
  }

  // Held pluses count as unsent, since they may still turn out to be data.
  size_t Unsent() const override { return out_.bytes.size() + static_cast<size_t>(plusCount_); }

  uint16_t ListeningPort() const override { return listenPort_; }

  bool StartListening() override {
    if (!open_) return false;
    if (listen_ >= 0) return true;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(settings_.listenPort);
    if (::inet_pton(AF_INET, settings_.bindAddress.c_str(), &a.sin_addr) != 1) a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
      ::close(fd);
      return false;
    }
    // Reading the address back gives the real port, which the system chooses when the setting is
    // 0.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    listen_ = fd;
    listenPort_ = ntohs(a.sin_port);
    return true;
  }

 private:
  // The chosen speed survives a close; the rest of the modem state starts afresh.
  void Reset() {
    online_ = answering_ = false;
    autoAnswer_ = 0;
    plusCount_ = 0;
    line_.clear();
    out_.bytes.clear();
    listenPort_ = 0;
  }

  // Answers go into the same queue as received data, so the reader gets them in the order in which
  // they happened.
  void Result(const char* text) { in_.Add(std::string("\r\n") + text + "\r\n"); }

  void Connected() {
    online_ = true;
    answering_ = false;
    plusCount_ = 0;
    // Counts the connection as data, so a first plus needs a full second of silence after it to
    // start an escape.
    lastData_ = Now();
    const int nodelay = 1;
    ::setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
    // The speed appears only in this text and does not slow the socket; index 2 gives "CONNECT
    // 2400".
    Result(("CONNECT " + std::to_string(kLineSpeedBps[speed_])).c_str());
  }

  // The connection ends: back to commands.
  void Drop() {
    // in_ is kept, so what the partner sent before the end can still be read. Unsent output is
    // thrown away.
    CloseFd(conn_);
    online_ = false;
    plusCount_ = 0;
    out_.bytes.clear();
  }

  void StopListening() {
    CloseFd(listen_);
    listenPort_ = 0;
  }

  // ---- data mode and the escape ----
  void DataByte(uint8_t b, uint32_t now) {
    // A first plus is held back only after a second without data, the second and third only within
    // a second of the one before. With data at 5000 ms, pluses at 6000, 6200 and 6400 are all
    // held, and the escape completes at 7400. A fourth plus fails the count, so all four go out as
    // data. The unsigned differences stay right when the tick count wraps.
    if (b == '+' && plusCount_ < 3 &&
        (plusCount_ == 0 ? now - lastData_ >= kGuardMs : now - plusTime_ < kGuardMs)) {
      ++plusCount_;
      plusTime_ = now;
      return;
    }
    // Held pluses go out ahead of the new byte, which keeps the data in order.
    ReleasePluses();
    out_.Add(&b, 1);
    lastData_ = now;
  }

  void ReleasePluses() {
    for (; plusCount_ > 0; --plusCount_) out_.Add(reinterpret_cast<const uint8_t*>("+"), 1);
  }

  // Three pluses followed by the guard time of silence go back to
  // commands with the connection still up; fewer are data after all.
  void CheckEscape(uint32_t now) {
    if (!online_ || plusCount_ == 0 || now - plusTime_ < kGuardMs) return;
    if (plusCount_ == 3) {
      // These three pluses are dropped and never reach the partner.
      plusCount_ = 0;
      online_ = false;
      Result("OK");
      return;
    }
    ReleasePluses();
    // The silence is counted from when the last plus was written, not from its late release, so a
    // new escape can begin right away.
    lastData_ = plusTime_;
  }

  // ---- commands ----
  void CommandByte(uint8_t b) {
    // Any byte ends a call or a direct answer that is still waiting.
    if (dial_ >= 0 || (answering_ && conn_ < 0)) {
      // The byte that ends the call is used up and does not start a new command. A dial or answer
      // command must therefore end in a lone carriage return, as a line feed after it would cancel
      // the wait.
      CloseFd(dial_);
      // With auto-answer on, the listening socket serves later callers too and stays open.
      if (answering_ && autoAnswer_ == 0) StopListening();
      answering_ = false;
      Result("NO CARRIER");
      line_.clear();
      return;
    }
    if (b == '\r') {
      std::string text;
      text.swap(line_);
      Execute(text);
      return;
    }
    if (b == '\n') return;
    if (b == 8 || b == 127) {
      if (!line_.empty()) line_.pop_back();
      return;
    }
    // Characters past 255 are dropped, but the line still runs at the carriage return. Typed bytes
    // are not echoed.
    if (line_.size() < 255) line_.push_back(static_cast<char>(b));
  }

  // Runs the commands of one line from left to right and ends with a single "OK", unless a command
  // gives its own final answer and returns. "ATZS0=1" resets, turns auto-answer on and answers
  // once. A blank line or one that does not begin with AT gets no answer.
  void Execute(const std::string& raw) {
    size_t i = raw.find_first_not_of(' ');
    if (i == std::string::npos) return;
    if (raw.size() - i < 2 || std::toupper(static_cast<unsigned char>(raw[i])) != 'A' ||
        std::toupper(static_cast<unsigned char>(raw[i + 1])) != 'T')
      return;  // not a command line
    i += 2;
    const std::string& s = raw;
    // Reads an optional decimal at i, or gives def when there is no digit. It takes no more digits
    // once v reaches 100000, so the int can't overflow.
    auto number = [&](int def) {
      if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return def;
      int v = 0;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && v < 100000) v = v * 10 + (s[i++] - '0');
      return v;
    };
    while (i < s.size()) {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i++])));
      switch (c) {
        case ' ':
          break;
        case 'Z':
          number(0);
          // A reset ends the call with only the closing "OK", without "NO CARRIER", and also stops
          // listening.
          Drop();
          CloseFd(dial_);
          StopListening();
          answering_ = false;
          autoAnswer_ = 0;
          break;
        case 'H':
          number(0);
          Drop();
          break;
        case 'O':
          number(0);
          if (conn_ < 0) {
            Result("NO CARRIER");
            return;
          }
          online_ = true;
          // The guard time starts again, so a plus right after the return to data mode is plain
          // data.
          lastData_ = Now();
          Result(("CONNECT " + std::to_string(kLineSpeedBps[speed_])).c_str());
          return;
        case 'A':
          Answer();
          return;
        case 'D':
          Dial(s.substr(i));
          return;
        case 'S': {
          // A missing register number gives -1 and so an error. Only register 0, the auto-answer
          // count, is stored; the others read as 0 and ignore what is set. "ATS0?" with the count
          // at 1 answers "1" and then "OK".
          const int reg = number(-1);
          if (reg < 0 || reg > 255) {
            Result("ERROR");
            return;
          }
          if (i < s.size() && s[i] == '?') {
            ++i;
            Result(std::to_string(reg == 0 ? autoAnswer_ : 0).c_str());
            break;
          }
          if (i < s.size() && s[i] == '=') {
            ++i;
            const int v = number(0);
            if (reg == 0) SetAutoAnswer(v);
          }
          break;
        }
        case '&':
        case '\\':
        case '%':
        case '+':
        case '*':
        case '#':
          // Extended commands of one letter and a value: taken, not used.
          if (i < s.size()) ++i;
          number(0);
          if (i < s.size() && s[i] == '=') {
            ++i;
            number(0);
          }
          break;
        default:
          if (c < 'A' || c > 'Z') {
            Result("ERROR");
            return;
          }
          // Other letters, such as E0 or V1, are accepted with their value and have no effect.
          number(0);
          break;
      }
    }
    Result("OK");
  }

  void SetAutoAnswer(int rings) {
    // The count works only as on or off: 1 and 5 both take the first caller.
    autoAnswer_ = std::clamp(rings, 0, 255);
    if (autoAnswer_ > 0) {
      StartListening();
    } else if (!answering_) {
      StopListening();
    }
  }

  void Answer() {
    if (conn_ >= 0 || !StartListening()) {
      Result(conn_ >= 0 ? "ERROR" : "NO CARRIER");
      return;
    }
    answering_ = true;
    // A caller already waiting on the socket is taken at once. Otherwise no answer is given yet,
    // and a later Poll brings the "CONNECT".
    PollListen();
  }

  void Dial(std::string number) {
    // Spaces and trailing semicolons are removed, then a T or P is dropped only if a digit
    // follows; a host name such as tower keeps its t.
    number.erase(std::remove(number.begin(), number.end(), ' '), number.end());
    while (!number.empty() && number.back() == ';') number.pop_back();
    // A tone or pulse modifier in front of a numeric address.
    if (number.size() > 1 && (number[0] == 'T' || number[0] == 't' || number[0] == 'P' || number[0] == 'p') &&
        std::isdigit(static_cast<unsigned char>(number[1])))
      number.erase(0, 1);
    if (number.empty()) number = settings_.directAddress;
    std::string host;
    uint16_t port = 0;
    if (conn_ >= 0 || !ParseLineAddress(number, host, port)) {
      Result(conn_ >= 0 ? "ERROR" : "NO CARRIER");
      return;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
      Result("NO CARRIER");
      return;
    }
    // Copied because the list is freed on the next line. The look-up was given no service name, so
    // the port is filled in by hand.
    sockaddr_in a = *reinterpret_cast<const sockaddr_in*>(res->ai_addr);
    ::freeaddrinfo(res);
    a.sin_port = htons(port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      Result("NO CARRIER");
      return;
    }
    // On a non-blocking socket EINPROGRESS is the normal outcome; PollDial then finds out how the
    // call ended.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
      ::close(fd);
      Result("NO CARRIER");
      return;
    }
    dial_ = fd;
    dialStart_ = Now();
    PollDial(dialStart_);
  }

  void PollDial(uint32_t now) {
    pollfd p{dial_, POLLOUT, 0};
    // The socket becomes writable when the attempt is over, whether it worked or failed; SO_ERROR
    // below tells which.
    if (::poll(&p, 1, 0) <= 0) {
      if (now - dialStart_ > kDialLimitMs) {
        CloseFd(dial_);
        Result("NO CARRIER");
      }
      return;
    }
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(dial_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      CloseFd(dial_);
      // A refusal means that the other machine was reached but nothing listens on that port, which
      // is reported as a busy line.
      Result(err == ECONNREFUSED ? "BUSY" : "NO CARRIER");
      return;
    }
    conn_ = dial_;
    // The descriptor has moved to conn_, so it is forgotten here and not closed.
    dial_ = -1;
    Connected();
  }

  void PollListen() {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // A caller that can't be served is accepted and closed at once, so it does not wait in the
    // socket's queue.
    if (conn_ >= 0 || dial_ >= 0 || (!answering_ && autoAnswer_ == 0)) {
      ::close(fd);  // busy, or not answering
      return;
    }
    conn_ = fd;
    StopListening();
    // "RING" comes only with auto-answer; after a direct answer command the caller gets "CONNECT"
    // alone.
    if (!answering_) Result("RING");
    Connected();
  }

  void PollConnection() {
    // In command mode queued data waits for the return to data mode, while reading goes on.
    if (online_) Flush(conn_, out_, true);
    uint8_t chunk[4096];
    for (;;) {
      const ssize_t r = ::recv(conn_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (r > 0) {
        // Bytes that arrive while commands are given are the partner's
        // data all the same; the game reads them once it is back online.
        in_.Add(chunk, static_cast<size_t>(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      // The partner hung up or vanished.
      Drop();
      // The bytes read before the end are already in in_, so this text follows the partner's last
      // data.
      Result("NO CARRIER");
      return;
    }
  }

  TcpLineSettings settings_;
  bool open_ = false;
  int conn_ = -1, listen_ = -1, dial_ = -1;
  uint16_t listenPort_ = 0;
  bool online_ = false, answering_ = false;
  int autoAnswer_ = 0;
  int speed_ = 2;
  std::string line_;
  uint32_t dialStart_ = 0;
  // Tick counts in milliseconds: the last data byte and the last held plus, the two times the
  // escape is measured from.
  uint32_t lastData_ = 0, plusTime_ = 0;
  int plusCount_ = 0;
  ByteQueue in_, out_;
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool ModemStatusLines::Carrier(int fd) {
  int bits = 0;
  // A failed ioctl counts as no carrier.
  return ::ioctl(fd, TIOCMGET, &bits) == 0 && (bits & TIOCM_CD) != 0;
}

void ModemStatusLines::SetDtr(int fd, bool on) {
  // TIOCMBIS and TIOCMBIC change only the bits given, so the other modem lines keep their state.
  int bits = TIOCM_DTR;
  ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

std::unique_ptr<Line> MakeSerialLine(const std::string& device, LineStatus* status) {
  return std::make_unique<SerialLine>(device, status);
}

std::unique_ptr<TcpLine> MakeTcpLine(const TcpLineSettings& settings) {
  return std::make_unique<TcpLineImpl>(settings);
}

// Splits "host:port" at the last colon. The port has one to five digits, so it can't overflow the
// int: "host:5000" passes, "host:123456" is refused for its length and "host:70000" for its range.
bool ParseLineAddress(const std::string& text, std::string& host, uint16_t& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || colon + 6 < text.size()) return false;
  int v = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    v = v * 10 + (text[i] - '0');
  }
  if (v < 1 || v > 65535) return false;
  // host is written before its characters are checked, so after a false result it may have
  // changed; port is set only on success.
  host = text.substr(0, colon);
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  port = static_cast<uint16_t>(v);
  return true;
}

// Returns a line that is not open yet, or null with an empty kind when the setting names neither
// form.
std::unique_ptr<Line> MakeLineFromSettings(const std::string& iniPath, std::string* kind) {
  IniFile ini;
  ini.Load(iniPath);
  const std::string form = Lower(ini.GetString("Modem", "Line", ""));
  if (kind) *kind = "";
  // The game's own line wakes the host's pump when bytes come.
  Host* host = CurrentHost();
  auto watched = [host](std::unique_ptr<Line> line) -> std::unique_ptr<Line> {
    // The host pointer is kept in the callback and used from the watch thread, so the host must
    // outlive the line.
    if (line && host) line->SetWake([host] { host->WakeUp(); });
    return line;
  };
  if (form == "serial") {
    if (kind) *kind = form;
    return watched(MakeSerialLine(ini.GetString("Modem", "Device", "/dev/ttyS0")));
  }
  if (form == "tcp") {
    if (kind) *kind = form;
    TcpLineSettings s;
    const int port = ini.GetInt("Modem", "ListenPort", kDefaultLinePort);
    // A port outside 1 to 65535, such as 0 or 70000, falls back to the default.
    s.listenPort = port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : kDefaultLinePort;
    s.directAddress = ini.GetString("Modem", "DirectAddress", "");
    s.bindAddress = ini.GetString("Modem", "Bind", "0.0.0.0");
    return watched(MakeTcpLine(s));
  }
  return nullptr;
}

}  // namespace dz::link
