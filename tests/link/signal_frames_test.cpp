// Signal frames (no payload) as the play link makes them from a kind and no
// bytes at all: an empty frame of that kind that decodes and validates.
// (The sanitizer builds catch a copy from the null pointer.)
#include <gtest/gtest.h>

#include <cstdint>

#include "link/play/game_frames.h"

namespace dz::link {
namespace {

TEST(SignalFrames, AKindWithNoBytesMakesAnEmptyFrameThatDecodes) {
  for (uint8_t kind : {kMsgTurn, kMsgGameStart, kMsgGameOver, kMsgAborted, kMsgLinkEnded, kMsgHold, kMsgRelease}) {
    GameBuffer b;
    b.length = 9;
    MakeBytes(kind, nullptr, 0, b);
    EXPECT_EQ(b.kind, kind);
    EXPECT_EQ(b.length, 0u);
    uint8_t wire[kFrameMax];
    const size_t n = EncodeGameFrame(b, wire);
    ASSERT_EQ(n, kFrameHeaderBytes) << int(kind);
    const FrameDecode d = DecodeGameFrame(wire, n);
    ASSERT_EQ(d.status, FrameStatus::Frame) << int(kind);
    EXPECT_EQ(d.frame.kind, kind);
    EXPECT_EQ(d.frame.length, 0u);
    EXPECT_EQ(ValidateGameMessage(d.frame, FrameOrigin{true, 1, false}, 0), FrameFault::None) << int(kind);
  }
}

}  // namespace
}  // namespace dz::link
