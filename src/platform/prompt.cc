#include "platform/prompt.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

namespace nimbet {

int dialogPixels(int units, double scale) {
  // std::lround rounds halves away from zero, unlike the current rounding
  // mode's even-digit rule that std::nearbyint would follow.
  return static_cast<int>(std::lround(static_cast<double>(units) * scale));
}

namespace {

bool isButton(const PromptControl& c) { return c.kind == ControlKind::button; }

// Widens the buttons to their texts, row by row (a row is the buttons at one
// height), and the dialog when a row no longer fits between the margins.
void fitButtons(Prompt& prompt, const TextMeasure& measure) {
  int margin = prompt.width;
  std::map<int, std::vector<std::size_t>> rows;
  for (std::size_t i = 0; i < prompt.controls.size(); ++i) {
    const PromptControl& c = prompt.controls[i];
    if (isButton(c)) {
      rows[c.y].push_back(i);
    } else {
      margin = std::min(margin, c.x);
    }
  }
  if (rows.empty()) return;
  if (margin == prompt.width) margin = 0;

  struct Row {
    std::vector<std::size_t> buttons;  // left to right
    std::vector<int> widths;           // the widths they need
    std::vector<int> gaps;             // between each and the next, as designed
    int right = 0;
  };
  std::vector<Row> laidOut;
  int grow = 0;
  for (auto& [y, buttons] : rows) {
    std::sort(buttons.begin(), buttons.end(),
              [&](std::size_t a, std::size_t b) { return prompt.controls[a].x < prompt.controls[b].x; });
    Row row{buttons, {}, {}, 0};
    int total = 0;
    for (std::size_t k = 0; k < buttons.size(); ++k) {
      const PromptControl& c = prompt.controls[buttons[k]];
      const int width = std::max(c.width, measure(c.text, 0).width + kButtonTextMargin);
      row.widths.push_back(width);
      row.right = std::max(row.right, c.x + c.width);
      total += width;
      if (k + 1 < buttons.size()) {
        const int gap = std::max(0, prompt.controls[buttons[k + 1]].x - (c.x + c.width));
        row.gaps.push_back(gap);
        total += gap;
      }
    }
    grow = std::max(grow, margin - (row.right - total));
    laidOut.push_back(std::move(row));
  }

  if (grow > 0) {
    for (PromptControl& c : prompt.controls) {
      if (!isButton(c) && c.x <= margin && c.x + c.width >= prompt.width - margin) c.width += grow;
    }
    prompt.width += grow;
  }
  for (const Row& row : laidOut) {
    int right = row.right + grow;
    for (std::size_t k = row.buttons.size(); k-- > 0;) {
      PromptControl& c = prompt.controls[row.buttons[k]];
      c.width = row.widths[k];
      c.x = right - c.width;
      if (k > 0) right = c.x - row.gaps[k - 1];
    }
  }
}

// Grows each label to its wrapped text, top to bottom, moving down what lies
// below it.
void fitLabels(Prompt& prompt, const TextMeasure& measure) {
  std::vector<std::size_t> order(prompt.controls.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return prompt.controls[a].y < prompt.controls[b].y; });
  for (const std::size_t i : order) {
    PromptControl& label = prompt.controls[i];
    if (label.kind != ControlKind::label || label.text.empty()) continue;
    const int needed = measure(label.text, label.width).height;
    if (needed <= label.height) continue;
    const int delta = needed - label.height;
    const int bottom = label.y + label.height;
    label.height = needed;
    for (std::size_t j = 0; j < prompt.controls.size(); ++j) {
      if (j != i && prompt.controls[j].y >= bottom) prompt.controls[j].y += delta;
    }
    prompt.height += delta;
  }
}

}  // namespace

Prompt fitPrompt(Prompt prompt, const TextMeasure& measure) {
  fitButtons(prompt, measure);
  fitLabels(prompt, measure);
  return prompt;
}

}  // namespace nimbet
