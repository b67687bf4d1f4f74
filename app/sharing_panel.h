// The Settings tab's Sharing frame: who may open the timer in a browser, on which port, the
// links to open, each whole with a Copy button and its QR code in a window of its own, and a
// button that makes new links.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/sharing.h"
#include "app/ttk.h"
#include "tk/variable.h"

namespace kelvo::app {

class SharingPanel {
 public:
  // Grids the frame into page at this row, across two columns.
  SharingPanel(const tk::Widget& page, int row, Sharing& sharing);
  ~SharingPanel();  // deletes the QR images; never throws
  SharingPanel(const SharingPanel&) = delete;
  SharingPanel& operator=(const SharingPanel&) = delete;

  // Applies the reach and port chosen; a refusal shows in status() and changes nothing.
  void apply();
  void new_links();
  void choose(const std::string& reach, const std::string& port);  // as the user would type them
  void choose_origin(const std::string& origin);                   // typed in, then applied

  std::string status() const { return status_->get(); }
  std::string port_shown() const { return port_->get(); }
  const std::vector<std::string>& qr_images() const { return images_; }
  std::vector<std::string> links_shown() const;
  const tk::Widget& frame() const { return *frame_; }
  // The HTTP API's refusals as the status line shows them after what it says; "" for none.
  std::string refusals_shown() const { return refusals_said_; }

 private:
  void show();
  void delete_images() noexcept;
  // The address on the clipboard, as Ctrl+V pastes it in a browser.
  void copy_link(const std::string& url);
  // A window of its own with the link's code, large, its address and a Copy button.
  void show_code(const ShareLink& link, const std::string& image);
  // The origin's entry on the first line, or on a line of its own with its hint.
  void place_origin(bool on_first_line);
  void fit_origin();
  // The status line: text, and after it the HTTP API's refusals (looked at again each second).
  void say(const std::string& text);
  void show_refusals();
  tk::Interp& interp_;
  Sharing& sharing_;
  std::unique_ptr<Themed> frame_;
  std::unique_ptr<Themed> links_;
  std::unique_ptr<Themed> origin_line_;
  std::unique_ptr<Themed> origin_hint_;
  bool origin_on_first_line_ = false;
  std::unique_ptr<tk::StringVar> reach_;
  std::unique_ptr<tk::StringVar> port_;
  std::unique_ptr<tk::StringVar> origin_;  // the web app's origin allowed to call the HTTP API
  std::unique_ptr<tk::StringVar> status_;
  std::string said_;
  std::string refusals_said_;
  std::string refusals_check_;  // the pending look at the refusals
  std::vector<std::unique_ptr<tk::StringVar>> link_texts_;
  std::vector<std::string> images_;
};

}  // namespace kelvo::app
