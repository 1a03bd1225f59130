// The receiver of a map or game image: a length header and blocks with
// their checks, as a partner could send them, staged, expanded, checked and
// taken over. Nothing is read or written outside the staging area, and an
// image is taken over only when it has the size of the kind asked for and
// every record passed; what was taken over is the image's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "corps/gamefile_tables.h"
#include "link/setup/image_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dz;
  using namespace dz::link;
  if (size < 6) return 0;
  const ImageKind wanted = (data[0] & 1) ? ImageKind::kGame : ImageKind::kMap;
  const bool fullState = data[0] & 2;
  const uint16_t weapons = static_cast<uint16_t>(data[1] + 1);
  ImageBlockReceiver r;
  if (r.Begin(data + 2) != ImageRefusal::None) {
    if (r.Length() != 0 || r.Blocks() != 0) std::abort();
    return 0;
  }
  if (r.Length() == 0 || r.Length() > kCodedImageLimit) std::abort();
  size_t at = 6;
  while (!r.Complete() && at + 1 <= size) {
    // A control byte: the block's bytes and check from the input, a block
    // of the wrong size, or the right check of the bytes.
    const uint8_t how = data[at++];
    size_t n = r.NextBlockSize();
    if (how & 1) n = how >> 1;
    if (at + n + 2 > size) break;
    uint16_t check = static_cast<uint16_t>(data[at + n] | data[at + n + 1] << 8);
    if (how & 2) {
      check = 0;
      for (size_t i = 0; i < n; ++i) check = static_cast<uint16_t>(check + data[at + i]);
    }
    const size_t before = r.BlockIndex();
    const auto got = r.Take(data + at, n, check);
    if (got == ImageBlockReceiver::Block::Refused && n == r.NextBlockSize() && n != 0) std::abort();
    if ((got == ImageBlockReceiver::Block::Damaged || got == ImageBlockReceiver::Block::Refused) &&
        r.BlockIndex() != before)
      std::abort();
    at += n + 2;
  }
  if (!r.Complete()) return 0;
  if (r.Coded().size() != r.Length()) std::abort();
  const DecodedImage d = DecodeLinkImage(r.Coded().data(), r.Length(), wanted, weapons);
  auto target = std::make_unique<GameFileStorage>();
  GameFileContext ctx;
  ctx.live = target->Bind();
  const bool taken = TakeOverImage(d, ctx, fullState);
  if (!d.ok()) {
    if (taken) std::abort();
    return 0;
  }
  if (d.image.size() != ImageBytes(wanted)) std::abort();
  if (taken) {
    std::vector<uint8_t> again = BuildLinkImage(ctx.live, wanted);
    if (fullState) std::memcpy(again.data(), d.image.data(), sizeof(GameFileHeader));
    if (wanted == ImageKind::kGame && fullState)
      std::memcpy(again.data() + kImageOffNews, d.image.data() + kImageOffNews, kGameImageBytes - kImageOffNews);
    if (again != d.image) std::abort();
  }
  return 0;
}
