// The terminal's screens: plain UTF-8, and UTF-8 with the SGR colour sequences of
// console/ansi.h; a pause shows its prompt and may wait for a key.
#include "console/ansi.h"
#include "view/screen.h"

namespace klov {

namespace {

static_assert(kErasePrompt.size() == kPausePrompt.size() + 3, "one backspace per character");

// The prompt, then the hook's wait and the prompt erased.
bool ShowPause(PauseHook pause, ViewScreen* screen) {
  screen->out->append(kPausePrompt);
  if (pause == nullptr) return true;
  const bool go_on = pause(screen->out);
  screen->complete = 0;
  screen->out->append(kErasePrompt);
  if (!go_on) screen->out->push_back('\n');
  return go_on;
}

void AppendRule(ViewScreen* screen) {
  for (int i = 0; i < kViewColumns; ++i) screen->out->append(screen->Glyph(kRuleGlyph));
}

class PlainScreen : public ViewScreen {
 public:
  PlainScreen(std::string* output, PauseHook pause) : ViewScreen(output), pause_(pause) {}
  void Cell(uint8_t glyph, uint8_t /*attribute*/) override { out->append(Glyph(glyph)); }
  void RowEnd(bool /*last*/) override { out->push_back('\n'); }
  bool Pause() override { return ShowPause(pause_, this); }
  // Plain text cannot clear: a rule stands where the screen is cleared.
  void ClearScreen() override {
    AppendRule(this);
    out->push_back('\n');
  }

 private:
  PauseHook pause_;
};

class TerminalScreen : public ViewScreen {
 public:
  TerminalScreen(std::string* output, PauseHook pause, bool ice)
      : ViewScreen(output), pause_(pause), ice_(ice) {}
  void Cell(uint8_t glyph, uint8_t attribute) override {
    Show(attribute);
    out->append(Glyph(glyph));
  }
  // The default colours come back before the last line end, so that a new row the
  // terminal scrolls in for the shell is not painted in the bulletin's background.
  void RowEnd(bool last) override {
    if (last) Show(kBulletinStartAttribute);
    out->push_back('\n');
  }
  bool Pause() override {
    Show(kBulletinStartAttribute);
    return ShowPause(pause_, this);
  }
  void ClearScreen() override {
    Show(kBulletinStartAttribute);
    out->append("\x1b[2J\x1b[H");
  }
  void Finish() override { Show(kBulletinStartAttribute); }

 private:
  void Show(uint8_t attribute) {
    if (attribute == shown_) return;
    shown_ = attribute;
    char buffer[kAnsiAttributeCapacity];
    out->append(AnsiAttribute(attribute, buffer, ice_));
  }

  PauseHook pause_;
  bool ice_;
  uint8_t shown_ = kBulletinStartAttribute;  // the colours last sent
};

}  // namespace

std::unique_ptr<ViewScreen> MakePlainScreen(std::string* out, PauseHook pause) {
  return std::make_unique<PlainScreen>(out, pause);
}

std::unique_ptr<ViewScreen> MakeTerminalScreen(std::string* out, PauseHook pause, bool ice) {
  return std::make_unique<TerminalScreen>(out, pause, ice);
}

}  // namespace klov
