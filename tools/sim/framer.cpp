/*
 * Splits a byte stream into good frames and rejected runs, in the order they came. feed() appends
 * to pending_ and scan() runs check() at head_: a good frame is taken whole, a bad start moves one
 * byte to skipped_, and an unfinished one waits for more. A skipped run can go on over several
 * feeds; it is reported before the next frame, at kMaxSkippedRun bytes or by pause(), which leaves
 * nothing waiting.
 */
#include "framer.h"

#include "commands.h"
#include "frame.h"

namespace kwv::sim {
namespace {

// A run of garbage is reported in pieces of at most this size.
constexpr std::size_t kMaxSkippedRun = 4096;

}  // namespace

// Judges each header byte as soon as it is there, so a bad start is dropped without waiting for a
// whole frame. Each size test guards the reads below it. Byte 0, the address, may have any value.
Framer::Check Framer::check(std::string& reason) const {
  const auto p = std::span(pending_).subspan(head_);
  const auto bad = [&reason](const char* why) {
    reason = why;
    return Check::Bad;
  };
  if (p.size() < 2) return Check::NeedMore;
  const std::uint8_t type = p[1];
  if (type != kFieldDataFrame && type != kConfigurationFrame) return bad("frame type");
  if (p.size() < 3) return Check::NeedMore;
  if (p[2] != 0) return bad("reserved byte");
  if (p.size() < 4) return Check::NeedMore;
  const std::size_t n = p[3];
  if (type == kConfigurationFrame ? n != kConfigDataLength : (n == 0 || n > kLastPosition)) {
    return bad("data length");
  }
  if (p.size() < kHeaderSize) return Check::NeedMore;
  if (p[4] != 0 || p[5] != 0 || p[6] != 0) return bad("reserved byte");
  const std::size_t start = p[7];
  // The last position filled is start + n - 1, so start 37 with 12 bytes ends at 48.
  if (type == kConfigurationFrame ? start != 0 : (start == 0 || start + n - 1 > kLastPosition)) {
    return bad("start offset");
  }
  if (p.size() < frameLength(n)) return Check::NeedMore;
  const auto sum = checksum(p.first(kHeaderSize + n));
  // The high byte of the checksum comes first.
  if (p[kHeaderSize + n] != (sum >> 8) || p[kHeaderSize + n + 1] != (sum & 0xFF)) {
    return bad("checksum");
  }
  return Check::Good;
}

std::vector<FramerEvent> Framer::feed(std::span<const std::uint8_t> bytes) {
  std::vector<FramerEvent> out;
  // Drops what earlier calls took, once a feed rather than at each skipped byte.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(head_));
  head_ = 0;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  scan(out);
  return out;
}

void Framer::scan(std::vector<FramerEvent>& out) {
  std::string reason;
  while (head_ < pending_.size()) {
    const Check c = check(reason);
    if (c == Check::NeedMore) break;
    const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(head_);
    if (c == Check::Bad) {
      // A run keeps the reason of its first byte; later ones are not recorded.
      if (skipped_.empty()) skipReason_ = reason;
      skipped_.push_back(*first);
      ++head_;
      if (skipped_.size() >= kMaxSkippedRun) flushSkipped(out);
      continue;
    }
    flushSkipped(out);
    const auto length = frameLength(first[3]);
    out.push_back(
        {FramerEvent::Kind::Frame, {first, first + static_cast<std::ptrdiff_t>(length)}, {}});
    head_ += length;
  }
}

std::vector<FramerEvent> Framer::pause() {
  std::vector<FramerEvent> out;
  // What waits for more starts no frame: its first byte is skipped, and the
  // rest scanned again from the next byte, where a whole frame may follow
  // one cut short.
  while (head_ < pending_.size()) {
    if (skipped_.empty()) skipReason_ = "cut short";
    // Takes a byte every round, so the loop ends even if scan() stops at once.
    skipped_.push_back(pending_[head_++]);
    if (skipped_.size() >= kMaxSkippedRun) flushSkipped(out);
    scan(out);
  }
  pending_.clear();
  head_ = 0;
  flushSkipped(out);
  return out;
}

void Framer::flushSkipped(std::vector<FramerEvent>& out) {
  if (skipped_.empty()) return;
  out.push_back({FramerEvent::Kind::Rejected, std::move(skipped_), skipReason_});
  // A moved-from vector has no promised contents, so it is emptied for the next run.
  skipped_.clear();
}

}  // namespace kwv::sim
