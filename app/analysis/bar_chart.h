// The chart of one date: per record a bar for the time given and one for the time used
// beside it, the part of the time used beyond the time given in red, on a minute scale that
// fits the canvas width. Redrawn whenever the canvas changes size.
//
// Canvas tags, one item each per record i: "given", "used" (the whole time used) and, when it
// ran over, "over" (drawn on top of "used"), all also tagged "bar" and "r<i>"; the texts carry
// "title", "value" and "r<i>". Grid lines are "grid", their labels "axis", the key "legend",
// and the text shown when there is nothing to draw "empty".
#pragma once

#include <string>
#include <vector>

#include "app/analysis/tk_widgets.h"
#include "kelvo_db/kelvo_db.h"
#include "tk/widget.h"

namespace kelvo::analysis {

class BarChart {
 public:
  // The chart's frame is made under parent; the caller places frame().
  explicit BarChart(const tk::Widget& parent);
  BarChart(const BarChart&) = delete;
  BarChart& operator=(const BarChart&) = delete;

  tk::Frame& frame() { return frame_; }
  const std::string& canvas_path() const { return canvas_.path(); }

  // empty_message is shown when records is empty.
  void show(std::vector<AnalysisRecord> records, std::string empty_message);
  void redraw();

 private:
  tk::Frame frame_;
  AnyWidget canvas_;
  AnyWidget scrollbar_;
  std::vector<AnalysisRecord> records_;
  std::string empty_message_;
};

}  // namespace kelvo::analysis
