// How both windows pack their three labels: the time label takes the free space.
#pragma once

#include <string>

#include "tk/widget.h"

namespace kelvo::runtimer {

inline void pack_time_label(tk::Label& label) {
  label.pack({{"-fill", "both"}, {"-expand", "yes"}, {"-padx", 3}, {"-pady", 2}});
}

// The title and next labels keep their natural height.
inline void pack_text_label(tk::Label& label) {
  label.pack({{"-fill", "both"}, {"-expand", "no"}, {"-padx", 3}, {"-pady", 2}});
}

// The counting layout of a label mode; any unknown mode shows the time alone.
inline void pack_for_mode(const std::string& selected_labels, tk::Label& title_label, tk::Label& time_label,
                          tk::Label& next_label) {
  if (selected_labels == "Title, Time, Next") {
    pack_text_label(title_label);
    pack_time_label(time_label);
    pack_text_label(next_label);
  } else if (selected_labels == "Title and Time") {
    pack_text_label(title_label);
    pack_time_label(time_label);
  } else if (selected_labels == "Time and Next") {
    pack_time_label(time_label);
    pack_text_label(next_label);
  } else {
    pack_time_label(time_label);
  }
}

}  // namespace kelvo::runtimer
