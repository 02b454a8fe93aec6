// The bulletin in another dialect's codes (--to): the cells of each row written as text, a
// colour code only where the attribute changes (the shortest way there from the one in
// force, found over the dialect's own colour codes), the pauses and clear screens as the
// dialect's codes, and every byte of text in its harmless form, so that none acts as a code or
// reaches the caller as a control byte.
#include <array>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include "bulletin/code_dialects.h"
#include "view/screen.h"

namespace klov {

namespace {

// How far a code may reach into the text after its first byte, for the harmless-text check.
constexpr std::size_t kCodeReach = 40;

// The shortest codes (fewest bytes, then fewest codes) from one attribute to every other,
// over the dialect's colour codes.
struct Routes {
  std::array<bool, 256> reachable{};
  std::array<std::string, 256> codes;
};

Routes FindRoutes(const Dialect& dialect, const std::vector<std::string>& colours, uint8_t from) {
  Routes routes;
  std::array<uint64_t, 256> cost;
  cost.fill(std::numeric_limits<uint64_t>::max());
  using Entry = std::pair<uint64_t, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  cost[from] = 0;
  routes.reachable[from] = true;
  queue.push({0, from});
  while (!queue.empty()) {
    const auto [distance, at] = queue.top();
    queue.pop();
    if (distance != cost[at]) continue;
    for (const std::string& code : colours) {
      const CodeEffect effect = dialect.read(code, static_cast<uint8_t>(at));
      if (effect.length != code.size() || effect.action != CodeAction::kAttribute) continue;
      const uint64_t next = distance + code.size() * 256 + 1;
      if (next < cost[effect.attribute]) {
        cost[effect.attribute] = next;
        routes.reachable[effect.attribute] = true;
        routes.codes[effect.attribute] = routes.codes[at] + code;
        queue.push({next, effect.attribute});
      }
    }
  }
  return routes;
}

// How far apart two attributes look: blink (or a bright background) first, then the
// background, the foreground's colour and its intensity.
int Distance(uint8_t a, uint8_t b) {
  return ((a ^ b) & 0x80 ? 8 : 0) + ((a ^ b) & 0x70 ? 4 : 0) + ((a ^ b) & 0x07 ? 2 : 0) +
         ((a ^ b) & 0x08 ? 1 : 0);
}

class CodesScreen : public ViewScreen {
 public:
  CodesScreen(std::string* output, CodeDialect to, ConversionCounts* counts)
      : ViewScreen(output), dialect_(DialectOf(to)), counts_(counts != nullptr ? counts : &own_) {
    dialect_.colours(&colours_);
    const Routes from_start = FindRoutes(dialect_, colours_, kBulletinStartAttribute);
    for (int a = 0; a < 256; ++a) {
      int best = kBulletinStartAttribute;
      for (int b = 0; b < 256; ++b) {
        if (from_start.reachable[b] &&
            Distance(static_cast<uint8_t>(a), static_cast<uint8_t>(b)) <
                Distance(static_cast<uint8_t>(a), static_cast<uint8_t>(best))) {
          best = b;
        }
      }
      nearest_[a] = from_start.reachable[a] ? static_cast<uint8_t>(a) : static_cast<uint8_t>(best);
    }
  }

  void Cell(uint8_t glyph, uint8_t attribute) override {
    const uint8_t shown = nearest_[attribute];
    if (shown != attribute && attribute != last_wanted_) ++counts_->nearest_attributes;
    last_wanted_ = attribute;
    if (shown != current_) {
      Code(RouteTo(shown));
      current_ = shown;
    }
    items_.push_back({true, std::string(1, static_cast<char>(glyph))});
  }
  void RowEnd(bool /*last*/) override {
    WriteRow();
    out->append("\r\n");
  }
  bool Pause() override {
    if (dialect_.pause.empty()) {
      ++counts_->dropped_pauses;
    } else {
      Code(std::string(dialect_.pause));
    }
    return true;
  }
  void ClearScreen() override {
    if (dialect_.clear.empty()) {
      ++counts_->dropped_clears;
      return;
    }
    Code(std::string(dialect_.clear));
    WriteRow();
  }
  void Finish() override { WriteRow(); }

 private:
  struct Item {
    bool text;
    std::string bytes;
  };

  void Code(std::string code) { items_.push_back({false, std::move(code)}); }

  const std::string& RouteTo(uint8_t attribute) {
    if (!routes_known_[current_]) {
      routes_[current_] = FindRoutes(dialect_, colours_, current_);
      routes_known_[current_] = true;
    }
    return routes_[current_].codes[attribute];
  }

  // Writes the row's items. A code is never read across a line end, so what follows a text
  // byte within the row decides whether it would start one; from the row's end backwards,
  // every later byte is already final when a byte is checked.
  void WriteRow() {
    for (std::size_t i = items_.size(); i-- > 0;) {
      if (!items_[i].text) continue;
      std::string ahead;
      for (std::size_t k = i; k < items_.size() && ahead.size() < kCodeReach; ++k) {
        ahead += items_[k].bytes;
      }
      TextHarm harm = TextHarm::kNone;
      items_[i].bytes[0] = HarmlessByte(dialect_, ahead, &harm);
      if (harm == TextHarm::kCode) ++counts_->replaced_bytes;
      if (harm == TextHarm::kControl) ++counts_->control_bytes;
    }
    for (const Item& item : items_) out->append(item.bytes);
    items_.clear();
  }

  const Dialect& dialect_;
  ConversionCounts own_;
  ConversionCounts* counts_;
  std::vector<std::string> colours_;
  std::array<uint8_t, 256> nearest_{};
  std::array<Routes, 256> routes_;
  std::array<bool, 256> routes_known_{};
  uint8_t current_ = kBulletinStartAttribute;  // every reader starts in the default colour
  int last_wanted_ = -1;
  std::vector<Item> items_;
};

}  // namespace

std::unique_ptr<ViewScreen> MakeCodesScreen(std::string* out, CodeDialect to,
                                            ConversionCounts* counts) {
  return std::make_unique<CodesScreen>(out, to, counts);
}

}  // namespace klov
