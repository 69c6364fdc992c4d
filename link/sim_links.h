// The links of the running virtual devices (kwvsim): each kwvsim that
// serves a link names it in a file of its own under the user's runtime
// folder ($XDG_RUNTIME_DIR/kwvsim), which it holds locked while it runs, so
// that the port lists can offer its link. A file whose lock nobody holds
// is one a kwvsim left when it ended, however it ended: it is not offered,
// and it is removed.
#pragma once

#include <string>
#include <vector>

namespace kwv {

// A kwvsim's entry, from its making until it is destroyed: its file names
// the link and stays locked. Where there is no runtime folder, or the file
// cannot be made, there is no entry, and the link is not offered.
class SimLinkEntry {
 public:
  explicit SimLinkEntry(const std::string& link);
  ~SimLinkEntry();
  SimLinkEntry(const SimLinkEntry&) = delete;
  SimLinkEntry& operator=(const SimLinkEntry&) = delete;

 private:
  std::string file_;
  int fd_ = -1;
};

// The links the running kwvsims serve, sorted.
std::vector<std::string> runningSimLinks();

}  // namespace kwv
