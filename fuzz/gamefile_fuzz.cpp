// Game-file readers on hostile input. The first byte chooses the form:
//   0: the bytes as a map or game file;   1: the bytes as a quick save;
//   2..5: a valid map, standalone save, network save or quick save,
//         changed by the rest of the input (a cut length, then offset and
//         value pairs).
// A read that fails must leave every live table as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "corps/corps_fixture.h"
#include "corps/gamefile_load.h"
#include "corps/save.h"

namespace {

using dz::testing::CorpsWorld;

struct Seeds {
  std::vector<uint8_t> map, save, netSave, quick;
  std::vector<uint8_t> netLinks;
};

void SetupNetworkLink(CorpsWorld& w, std::vector<uint8_t>& news, std::vector<uint8_t>& chats,
                      std::vector<uint8_t>& links) {
  news.assign(dz::kNetTailNewsBytes, 0);
  chats.assign(dz::kNetTailChatBytes, 0);
  links.assign(dz::kNetTailLinkBytes, 0);
  std::memcpy(news.data() + dz::kNewsLogBytes + dz::kChatLogBytes, &w.live->corps, 256);
  std::memcpy(links.data(), w.live->corps.corpsName, 16);
  std::memcpy(links.data() + 16, w.live->corps.creationStamp, 6);
  links[22] = 1;
  std::memcpy(links.data() + dz::kLinkRecGameStamp, w.live->header.startStamp, 4);
  w.ctx.link.armyNewsBlocks = news.data();
  w.ctx.link.armyChatLogs = chats.data();
  w.ctx.link.linkTable = links.data();
}

const Seeds& GetSeeds() {
  static Seeds s = [] {
    Seeds out;
    CorpsWorld w;
    w.FillGame();
    out.map = dz::testing::BuildMapFile(w, true);
    std::vector<uint8_t> image;
    dz::StampSaveHeader(w.ctx);
    image.resize(dz::BuildGameSaveImage(w.ctx, image));
    out.save = image;
    dz::BuildQuickSaveImage(w.ctx, out.quick);
    CorpsWorld n;
    n.FillGame();
    dz::SettingsRecord(n.live->settings).linkMode = 1;
    std::vector<uint8_t> news, chats;
    SetupNetworkLink(n, news, chats, out.netLinks);
    dz::StampSaveHeader(n.ctx);
    image.clear();
    image.resize(dz::BuildGameSaveImage(n.ctx, image));
    out.netSave = image;
    return out;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  const uint8_t mode = data[0] % 6;
  std::vector<uint8_t> file;
  if (mode < 2) {
    file.assign(data + 1, data + size);
  } else {
    const Seeds& s = GetSeeds();
    file = mode == 2 ? s.map : mode == 3 ? s.save : mode == 4 ? s.netSave : s.quick;
    size_t i = 1;
    if (i + 2 <= size) {
      const size_t cut = data[i] | data[i + 1] << 8;
      if (cut != 0xFFFF && cut < file.size()) file.resize(cut);
      i += 2;
    }
    for (; i + 3 <= size && !file.empty(); i += 3) {
      const size_t at = (data[i] | data[i + 1] << 8 | (data[i + 2] & 0x01) << 16) % file.size();
      file[at] = data[i + 2] & 0x01 ? data[i + 2] : static_cast<uint8_t>(file[at] ^ data[i + 2]);
    }
  }

  // One world for all runs, put back to the same start state each time.
  static CorpsWorld w;
  static dz::GameFileStorage pristine = [] {
    w.FillGame();
    return *w.live;
  }();
  static std::vector<uint8_t> news, chats, links;
  *w.live = pristine;
  w.messages.clear();
  w.stopBoxes.clear();
  w.ctx.link = dz::GameFileLink{};
  if (mode == 4) {
    dz::SettingsRecord(w.live->settings).linkMode = 1;
    SetupNetworkLink(w, news, chats, links);
    w.services.isConnected = [] { return true; };
    w.services.isMaster = [] { return true; };
    w.services.countPresentPlayers = [] { return 1; };
    w.services.sendFullState = [](const dz::GameFileHeader&, const uint8_t*, const uint8_t*) {};
  }
  static std::vector<uint8_t> out;
  static std::vector<uint8_t> before(sizeof(dz::GameFileStorage));
  std::memcpy(before.data(), w.live.get(), before.size());
  const int r = (mode == 1 || mode == 5) ? dz::ReadQuickSaveBytes(w.ctx, file.data(), file.size())
                                         : dz::ReadMapOrGameFile(w.ctx, file.data(), file.size());
  if (r != 0 && std::memcmp(before.data(), w.live.get(), before.size()) != 0) std::abort();
  if (r == 0) {
    // What was read must save again.
    dz::StampSaveHeader(w.ctx);
    dz::BuildGameSaveImage(w.ctx, out);
    dz::BuildQuickSaveImage(w.ctx, out);
  }
  return 0;
}
