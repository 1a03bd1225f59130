/*
 * Checks the game's input functions against a scripted host, from key codes and queued keys to
 * mouse position, cursor shapes and pointer speed. The fixture routes host events to the
 * application's sink and replaces the screen pump with one that counts its calls and runs the host
 * once. Scripted steps thus reach the view's state while a read function pumps, or when a test
 * calls ProcessEvents itself. Other tests call the view's handlers directly. View, input and
 * service state outlives a test, so TearDown resets it.
 */
#include "screen/input.h"

#include <gtest/gtest.h>

#include "resources/cursors.h"
#include "screen/raster.h"
#include "shell/app.h"
#include "shell/view.h"
#include "support/scripted_host.h"

namespace dz::test {
namespace {

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.SetEventSink(&AppEventSink());
    // The counter is static because the pump lambda captures nothing, so it keeps its value
    // between tests until it is set back here.
    pumps_ = 0;
    ScreenServices().pump = [](int) {
      ++pumps_;
      CurrentHost()->ProcessEvents(0);
    };
  }
  void TearDown() override {
    ScreenServices().Reset();
    SetMouseSpeedBackend(nullptr);
    View().Reset();
    Input().Reset();
  }
  ScriptedHost host_;
  static inline int pumps_ = 0;
};

HostKeyEvent K(HostKey k, char c = 0, bool shift = false, bool caps = false) {
  HostKeyEvent e;
  e.key = k;
  e.unshifted = c;
  e.shift = shift;
  e.capsLock = caps;
  return e;
}

struct KeyCase {
  const char* name;
  HostKeyEvent e;
  ScanKeyCode code;
};

// In these codes the low byte holds the character and the high byte is 1 for character keys; most
// named keys have their own high byte and a low byte of 0. Caps Lock and Shift cancel each other
// on letters: 'a' with both stays 0x61. Neither changes digits or signs, so Shift 1 is still
// 0x0131. A key without a code gives 0x0100, which differs from the 0 for no key.
TEST_F(InputTest, ScanKeyCodeTable) {
  using H = HostKey;
  const KeyCase cases[] = {
      {"Backspace", K(H::Backspace), 0x0E00},
      {"Tab", K(H::Tab), 0x0F00},
      {"Return", K(H::Return), 0x1C00},
      {"Esc", K(H::Escape, 0x1B), 0x011B},
      {"Space", K(H::Space, ' '), 0x3420},
      {"Page Up", K(H::PageUp), 0x3600},
      {"Page Down", K(H::PageDown), 0x3700},
      {"Insert", K(H::Insert), 0x3800},
      {"Delete", K(H::Delete), 0x3900},
      {"Up", K(H::Up), 0x3A00},
      {"Left", K(H::Left), 0x3B00},
      {"Right", K(H::Right), 0x3C00},
      {"Down", K(H::Down), 0x3D00},
      {"Home", K(H::Home), 0x3E00},
      {"Help", K(H::Help), 0x3F00},
      {"keypad 7", K(H::Keypad7, '7'), 0x4200},
      {"keypad 8", K(H::Keypad8, '8'), 0x4300},
      {"keypad 9", K(H::Keypad9, '9'), 0x4400},
      {"keypad 4", K(H::Keypad4, '4'), 0x4600},
      {"keypad 5", K(H::Keypad5, '5'), 0x4700},
      {"Clear", K(H::Clear), 0x4700},
      {"keypad 6", K(H::Keypad6, '6'), 0x4800},
      {"keypad 1", K(H::Keypad1, '1'), 0x4A00},
      {"keypad 2", K(H::Keypad2, '2'), 0x4B00},
      {"keypad 3", K(H::Keypad3, '3'), 0x4C00},
      {"keypad 0", K(H::Keypad0, '0'), 0x4E00},
      {"F1", K(H::F1), 0x6200},
      {"F5", K(H::F5), 0x6600},
      {"F10", K(H::F10), 0x6B00},
      {"F11 has no code", K(H::F11), 0x0100},
      {"End has no code", K(H::End), 0x0100},
      {"keypad operator", K(H::KeypadOperator, '+'), 0x012B},
      {"a", K(H::Character, 'a'), 0x0161},
      {"Shift a", K(H::Character, 'a', true), 0x0141},
      {"Caps a", K(H::Character, 'a', false, true), 0x0141},
      {"Caps Shift a", K(H::Character, 'a', true, true), 0x0161},
      {"main 1", K(H::Character, '1'), 0x0131},
      {"Shift 1", K(H::Character, '1', true), 0x0131},
      {"Caps Shift minus", K(H::Character, '-', true, true), 0x012D},
      {"no character", K(H::Character, 0), 0x0100},
      {"none", K(H::None), 0},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(ScanKeyFromHostKey(c.e), c.code) << c.name;
}

TEST_F(InputTest, ReadKeyPumpsAndTakesTheOldestKey) {
  host_.Now().Key(HostKey::Escape, 0x1B).Char('Q');
  EXPECT_EQ(ReadKey(), 0x011B);
  EXPECT_EQ(ReadKey(), 0x0151);  // upper case Q: Shift held
  // On an empty queue ReadKey answers 0 and ReadKeyOrNone answers -1.
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKeyOrNone(), -1);
  ViewKeyDown(K(HostKey::Return));
  EXPECT_EQ(ReadKeyOrNone(), 0x1C00);
  ViewKeyDown(K(HostKey::Return));
  ViewKeyDown(K(HostKey::Tab));
  FlushKeyQueue();
  EXPECT_EQ(View().keyCount, 0);
  // Three ReadKey calls, two ReadKeyOrNone calls and one flush make six, so the count allows one
  // pump or more for each.
  EXPECT_GE(pumps_, 6);
}

TEST_F(InputTest, ModifierBits) {
  EXPECT_EQ(ReadModifierKeys(), 0);
  host_.Now().Hold(PhysicalKey::Shift, true).Hold(PhysicalKey::D, true).Hold(PhysicalKey::Control, true);
  host_.ProcessEvents(0);
  // Shift is 1; D and Control together make 8 and 16, A and S below make 2 and 4. The test does
  // not tell the two keys of such a pair apart.
  EXPECT_EQ(ReadModifierKeys(), 1 | 8 | 16);
  host_.Now().Hold(PhysicalKey::Shift, false).Hold(PhysicalKey::A, true).Hold(PhysicalKey::S, true);
  host_.ProcessEvents(0);
  EXPECT_EQ(ReadModifierKeys(), 2 | 4 | 8 | 16);
}

TEST_F(InputTest, LatchedClickIsReportedOnce) {
  // The latch keeps a click that began and ended between two reads. Button 0 reads as 1 and button
  // 1 as 2; two presses of one button before a read merge into one report.
  ViewButtonDown(0);  // pressed and released before the read
  EXPECT_EQ(ReadMouseButtons(), 1);
  EXPECT_EQ(ReadMouseButtons(), 0);
  ViewButtonDown(1);
  ViewButtonDown(1);
  EXPECT_EQ(ReadMouseButtons(), 2);
  EXPECT_EQ(ReadMouseButtons(), 0);
  ViewButtonDown(0);
  ViewButtonDown(1);
  // Waiting for the release also drops latched clicks of both buttons, so an old click cannot
  // answer the next question.
  WaitMouseRelease();
  EXPECT_EQ(View().clickLatch, 0);
}

TEST_F(InputTest, ReadMouseScalesAndKeepsTheLastPositionWhileInactive) {
  host_.client = {100, 100, 740, 500};  // 640 x 400
  host_.Now().MoveTo(320, 200);
  int x = -1, y = -1;
  EXPECT_EQ(ReadMouse(x, y), 0);
  // The divisor is the client width plus one: 204800 / 641 rounds down to 319, and likewise y
  // becomes 199.
  EXPECT_EQ(x, 320 * 640 / 641);
  EXPECT_EQ(y, 200 * 400 / 401);
  ViewButtonDown(0);
  EXPECT_EQ(ReadMouse(x, y), 1);
  host_.active = false;
  host_.Now().MoveTo(10, 10);
  ViewButtonDown(0);
  int x2 = -1, y2 = -1;
  // While inactive, neither the move to (10, 10) nor the new click gets through; the position
  // stays (319, 199).
  EXPECT_EQ(ReadMouse(x2, y2), 0);
  EXPECT_EQ(x2, x);
  EXPECT_EQ(y2, y);
}

TEST_F(InputTest, CoordinateScalings) {
  HostRect r{100, 50, 740, 450};  // 640 x 400
  // 639 * 640 / 641 rounds down to 638, so even at natural size the mapping is not the identity.
  EXPECT_EQ(ScaleClientToPage({639, 399}, r).x, 638);
  EXPECT_EQ(ScaleClientToPage({639, 399}, r).y, 398);
  HostPoint s = PageToScreenPoint(320, 200, r);
  EXPECT_EQ(s.x, 420);
  EXPECT_EQ(s.y, 250);
  HostRect big{0, 0, 1280, 800};
  // The way back multiplies by the size plus one: 1281 * 639 / 640 gives 1278.
  EXPECT_EQ(ScalePageToClient({639, 399}, big).x, 1281 * 639 / 640);
  EXPECT_EQ(ScalePageToClient({639, 399}, big).y, 801 * 399 / 400);
  // The extra one in the divisor keeps x = 1280, just past the client's last column, on page
  // column 639 instead of 640.
  EXPECT_EQ(ScaleClientToPage({1280, 800}, big).x, 639);
}

TEST_F(InputTest, ClipCursorToPageRect) {
  host_.client = {100, 100, 740, 500};
  ClipCursorToPageRect(10, 20, 110, 120);
  ASSERT_TRUE(host_.pointerConfined);
  // The confined area starts one pixel inside the scaled corner, 100 + 10 + 1 = 111, while its
  // right side is 100 + 110 = 210.
  EXPECT_EQ(host_.confineRect.left, 111);
  EXPECT_EQ(host_.confineRect.top, 121);
  EXPECT_EQ(host_.confineRect.right, 210);
  EXPECT_EQ(host_.confineRect.bottom, 220);
  // A rectangle covering the whole page releases the pointer instead of confining it.
  ClipCursorToPageRect(0, 0, 639, 399);
  EXPECT_FALSE(host_.pointerConfined);
  // The low 16 bits of 0x10000 are 0, so this is the whole page again.
  ClipCursorToPageRect(0x10000, 0, 639, 399);  // taken as 16-bit values
  EXPECT_FALSE(host_.pointerConfined);
}

TEST_F(InputTest, CursorKindsAndImages) {
  SetCursorKind(3);
  EXPECT_EQ(host_.cursorShape, 3);
  EXPECT_EQ(View().cursorKind, 3);
  host_.active = false;
  SetCursorKind(5);
  EXPECT_EQ(host_.cursorShape, 3);  // shown once active again
  // The wanted kind is stored even while the host's shape stays unchanged.
  EXPECT_EQ(Input().cursorKind, 5);
  // Kinds 1 to 11 map to 132 plus the kind; values outside that range, here 0 and 12, fall back to
  // 144.
  EXPECT_EQ(CursorResourceOfKind(1), 133);
  EXPECT_EQ(CursorResourceOfKind(11), 143);
  EXPECT_EQ(CursorResourceOfKind(0), 144);
  EXPECT_EQ(CursorResourceOfKind(12), 144);
  for (int i = 0; i < kCursorImageCount; ++i) {
    const CursorImage& c = GameCursorImage(i);
    EXPECT_EQ(c.resourceId, 133 + i);
    // The mask has 32 columns in 4 bytes per row, leftmost pixel in the highest bit: a hot spot at
    // (10, 3) is byte 13, bit 0x20.
    EXPECT_TRUE(c.hotX >= 0 && c.hotX < 32 && c.hotY >= 0 && c.hotY < 32);
    // The hot spot lies on the shape.
    EXPECT_TRUE(c.mask[c.hotY * 4 + c.hotX / 8] & (0x80 >> (c.hotX % 8))) << i;
  }
  EXPECT_EQ(CursorImageOfKind(0).resourceId, 144);
  // Scroll shapes point their way: up has its tip at the top, down at the bottom.
  EXPECT_LT(CursorImageOfKind(2).hotY, CursorImageOfKind(3).hotY);
  EXPECT_LT(CursorImageOfKind(4).hotX, CursorImageOfKind(5).hotX);
}

// Holds the speed in a plain field, so the test can read what was set without touching the real
// pointer speed.
class FakeSpeed : public MouseSpeedBackend {
 public:
  int value = 1;
  int Get() override { return value; }
  void Set(int v) override { value = v; }
};

TEST_F(InputTest, MouseSpeedPresets) {
  FakeSpeed speed;
  SetMouseSpeedBackend(&speed);
  ApplyMouseSpeedOnFocus();
  ApplyMouseSpeedPreset(1);
  // Preset 1 sets speed 0 and losing the focus brings back the 1 found at the start.
  EXPECT_EQ(speed.value, 0);
  RestoreMouseSpeedOnBlur();
  EXPECT_EQ(speed.value, 1);
  // The slow preset of 0 is applied again after a focus change.
  ApplyMouseSpeedOnFocus();
  // Speed 0 is a real choice, so it must not double as a mark for no preset chosen.
  EXPECT_EQ(speed.value, 0);
  RestoreMouseSpeedOnBlur();
  ApplyMouseSpeedPreset(2);
  EXPECT_EQ(speed.value, 2);
  ApplyMouseSpeedPreset(7);
  EXPECT_EQ(speed.value, 1);
  RestoreMouseSpeedOnBlur();
  EXPECT_EQ(speed.value, 1);
  SetMouseSpeedBackend(nullptr);
  // With no backend attached, a speed that is set can still be read back.
  SetSystemMouseSpeed(6);
  EXPECT_EQ(GetSystemMouseSpeed(), 6);
}

}  // namespace
}  // namespace dz::test
