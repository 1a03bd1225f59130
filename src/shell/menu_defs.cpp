// The main menu bar (resource 128) and the game-mode popup (resource 500).
// Japanese labels first; the English menu's labels beside them. An empty
// label leaves the item out of that language's menu.
#include "shell/menu_defs.h"

namespace dz {

namespace {

// Builds a plain command entry. Callers pass both labels, with "" for a language that lacks the
// item: 32772 has an empty Japanese label, so it belongs to the English menu only. The pointers go
// into std::string fields and must not be null.
MenuItemDef Item(int id, const char* ja, const char* en, const char* accel = "") {
  // Fields not set below keep their defaults: no submenu, no separator, no check box. Those
  // defaults are what make the entry a plain command.
  MenuItemDef d;
  d.id = id;
  d.labelJa = ja;
  d.labelEn = en;
  d.accelerator = accel;
  return d;
}

// An item whose update handler sets its check mark.
MenuItemDef Toggle(int id, const char* ja, const char* en, const char* accel = "") {
  // Going through Item keeps the label and accelerator rules the same for both kinds of entry.
  MenuItemDef d = Item(id, ja, en, accel);
  // Says only that the item can carry a check. Whether it is on is runtime state, reported in
  // MenuUpdate::checked, and never stored in the definition.
  d.checkable = true;
  return d;
}

// Builds an entry that opens a nested menu. stateId is 0 or a MenuStateId and shares the id field
// with real commands; the two cannot collide, as the state ids run from 1 to 9 and the lowest
// command id here is 32771.
MenuItemDef Sub(int stateId, const char* ja, const char* en, std::vector<MenuItemDef> items) {
  MenuItemDef d;
  d.id = stateId;
  d.labelJa = ja;
  d.labelEn = en;
  // items arrives by value, so the finished vector can be handed over without copying the nested
  // entries and their strings again.
  d.submenu = std::move(items);
  return d;
}

// The id stays 0 and both labels stay empty. Code walking a menu must therefore test separator
// before it applies the empty-label rule, or each separator would look like an item absent from
// both languages.
MenuItemDef Sep() {
  MenuItemDef d;
  d.separator = true;
  return d;
}

// Builds the bar for both languages at once, so an index in these lists is not always a position
// in the menu shown. In the first menu, 32856 has index 8, but without 32772 it is entry 7 in
// Japanese. The entries named in MenuStateId have no such gap before them; adding, moving or
// blanking an item ahead of one would make its documented position wrong.
std::vector<MenuItemDef> BuildMainMenu() {
  // Each push_back below adds one top-level menu, so the order of these calls is the order of the
  // bar.
  std::vector<MenuItemDef> bar;
  // Position 0.
  bar.push_back(Sub(0, "ファイル(&F)", "&File",
                    {
                        Sub(kMenuStateNewGame, "新規ゲーム(&N)", "&New game",
                            {
                                Item(32858, "ファイル...", "&File..."),
                                Item(32859, "イメージ...", "&Image..."),
                            }),
                        Item(57601, "LOAD...", "&Load...", "Ctrl+O"),
                        Item(57603, "ゲーム保存...", "&Save...", "Ctrl+S"),
                        Sep(),
                        Item(32774, "クイックロード", "&Quick load"),
                        Item(32773, "クイックセーブ", "Q&uick save"),
                        Sep(),
                        Item(32772, "", "&Restart game"),
                        Item(32856, "初期画面へ", "Qui&t game"),
                        Item(32857, "軍団撤退", "R&esign"),
                        Sep(),
                        Item(57665, "ゲーム終了(&X)", "E&xit"),
                    }));
  // Position 1.
  bar.push_back(Sub(0, "表示(&V)", "&View",
                    {
                        Sub(kMenuStateSize, "SIZE", "&Size",
                            {
                                Toggle(32848, "&15 x 15", "&15 x 15", "Ctrl+1"),
                                Toggle(32849, "&30 x 30", "&30 x 30", "Ctrl+2"),
                                Toggle(32850, "&60 x 60", "&60 x 60", "Ctrl+3"),
                            }),
                        Toggle(32776, "ヘックス枠", "&Hex lines"),
                        Sub(kMenuStateViewScreen, "ビュー画面", "&View screen",
                            {
                                Toggle(32861, "移動", "&Move"),
                                Toggle(32862, "固定", "&Fix"),
                            }),
                        Sub(kMenuStateBattleMode, "戦闘モード", "&Battle mode",
                            {
                                Toggle(32863, "リアル", "&Real"),
                                Toggle(32864, "簡易", "&Simple"),
                            }),
                        Toggle(32778, "他国の戦闘表示", "Sh&ow other countries battle"),
                        Sep(),
                        Item(32771, "基本サイズに戻す", "&Natural Size (640x400)"),
                    }));
  // Position 2: nine items, then NEWS at position 9.
  bar.push_back(Sub(kMenuStateInfoPopup, "情報(&I)", "&Information",
                    {
                        Item(32784, "部隊表...", "&Unit table..."),
                        Item(32785, "発見部隊表...", "&Discovered units..."),
                        Item(32786, "部隊分布図...", "Unit &map..."),
                        Item(32787, "ビュー部隊表...", "Units in &view..."),
                        Item(32788, "兵器データ...", "&Weapon data..."),
                        Item(32789, "兵器種類表...", "Unit &types..."),
                        Item(32790, "地形種類表...", "&Land types..."),
                        Item(32791, "収入の確認...", "&Income..."),
                        Item(32792, "状態の確認...", "S&ituation..."),
                        Sub(kMenuStateNews, "NEWS", "&News",
                            {
                                Item(32796, "経過を見る...", "&History..."),
                                Item(32797, "部隊レベルで見る...", "By &unit..."),
                                Item(32798, "表示選択...", "&Filter..."),
                            }),
                    }));
  // Position 3.
  bar.push_back(Sub(kMenuStateArmyPopup, "軍管理(&A)", "&Army",
                    {
                        Sub(kMenuStateOrganize, "部隊編成", "&Organize",
                            {
                                Item(32852, "武装交換...", "&Exchange weapons..."),
                                Item(32853, "機数の補充...", "&Replenish..."),
                                Item(32854, "部隊の処分...", "&Dispose of units..."),
                                Item(32855, "部隊名変更...", "Re&name unit..."),
                            }),
                        Item(32800, "兵器購入...", "&Buy weapons..."),
                        Item(32801, "兵器開発...", "De&velop weapons..."),
                        Item(32802, "補給物資購入...", "Buy &supplies..."),
                        Sep(),
                        Item(32803, "手動配置", "&Deploy by hand"),
                        Item(32804, "自動配置", "Deploy &automatically"),
                        Item(32805, "手動回収", "Re&call by hand"),
                        Item(32806, "自動回収", "Recall au&tomatically"),
                        Item(32807, "配置範囲図...", "Deployment &zones..."),
                        Sep(),
                        Item(32808, "ユーザー確認...", "&User check..."),
                        Item(32809, "出撃取り止め", "Cancel sor&tie"),
                        Item(32865, "軍団読み込み...", ""),
                    }));
  // Position 4.
  bar.push_back(Sub(0, "設定(&S)", "&Options",
                    {
                        Toggle(32817, "効果音", "&Effective sound"),
                        Toggle(32818, "BGM", "&Background music"),
                        Toggle(32819, "モニタ速度", "&Message high speed"),
                        Sep(),
                        Item(32860, "ゲームスピード...", "&Game speed..."),
                        // Modem settings and phone book.
                        Sep(),
                        Item(32870, "モデム設定...", "&Modem settings..."),
                        Item(32871, "電話帳...", "&Phone book..."),
                    }));
  // Position 5.
  bar.push_back(Sub(kMenuStateChatPopup, "伝言(&M)", "&Message",
                    {
                        Item(32813, "伝言結果を見る...", "&Read messages..."),
                        Item(32814, "伝言を送る...", "&Send message..."),
                        Item(32815, "定型伝言を送る...", "Send &canned message..."),
                        Item(32816, "定型伝言を作成...", "&Edit canned messages..."),
                    }));
  // Position 6.
  bar.push_back(Sub(0, "ヘルプ(&H)", "&Help",
                    {
                        Item(32866, "ゲーム開始の手順...", ""),
                        Item(32867, "部隊操作について...", ""),
                        Item(57667, "", "How to &start a game..."),
                        Item(57670, "", "&Unit commands..."),
                        Sep(),
                        Item(57664, "バージョン情報...", "&About..."),
                    }));
  // The bar now holds seven menus, positions 0 to 6. Those at 2, 3 and 5 carry a state id and can
  // be greyed as a whole; the other four carry 0. State ids do not follow positions: the army menu
  // is state 5 at position 3.
  return bar;
}

// Builds a flat list without submenus, separators or accelerators. Its ids, 33000 to 33004, do not
// occur in the main menu, so an id alone tells which of the two menus a command came from.
std::vector<MenuItemDef> BuildGameModePopup() {
  return {
      Item(33000, "通常ゲーム", "&Standard game"),
      Item(33001, "ネットワークゲーム送信側...", "&Create network game..."),
      Item(33002, "ネットワークゲーム受信側...", "&Join to network game..."),
      // The modem modes.
      Item(33003, "モデムゲーム発信側...", "Call by &modem..."),
      Item(33004, "モデムゲーム着信側...", "&Answer by modem..."),
  };
}

}  // namespace

// Returns the same vector on each call, so callers may keep the reference while the program runs.
// It is const: enabled, checked and relabelled states have to live outside it, in MenuUpdate.
const std::vector<MenuItemDef>& MainMenuDefinition() {
  // A local static is built on the first call only, and the language guarantees a single
  // construction even when threads race to make that call.
  static const std::vector<MenuItemDef> menu = BuildMainMenu();
  return menu;
}

// Works like MainMenuDefinition but with its own static, so asking for one menu does not build the
// other.
const std::vector<MenuItemDef>& GameModePopupDefinition() {
  static const std::vector<MenuItemDef> menu = BuildGameModePopup();
  return menu;
}

}  // namespace dz
