/*
 * Keeps the reach, port, allowed origin and two link tokens in step between the store and a
 * running share server. The constructor reads the stored values, and both it and every later
 * change end in restart, which rebuilds the server from the member fields. Changes are written to
 * the store before the fields take them, so a failing store leaves the running server as it was.
 * The timer is only observed, not owned: attach and timer_gone keep the pointer and the timer's
 * observer field matched.
 */
#include "app/sharing.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "app/settings.h"
#include "runtimer/timer_screen_one.h"
#include "share/access_tokens.h"

namespace kelvo::app {

namespace {

bool valid_port(int port) { return port >= 1 && port <= 65535; }

}  // namespace

std::string checked_origin(const std::string& given) {
  std::string origin;
  for (char c : given) origin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  if (origin.empty()) return origin;
  std::string_view host = origin;
  bool scheme = false;
  for (std::string_view s : {"http://", "https://"}) {
    if (host.substr(0, s.size()) == s) {
      host.remove_prefix(s.size());
      scheme = true;
      break;
    }
  }
  // A slash is not among the characters let through, so an origin with a path is refused. Brackets
  // and colons allow IPv6 hosts and ports.
  const bool plain = std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
  if (!scheme || host.empty() || !plain) {
    throw std::invalid_argument(
        "sharing: an origin is http:// or https:// and a host, as \"https://deck.example:8443\"");
  }
  return origin;
}

// The pages folder is made absolute once, so a later restart finds it even if the working folder
// has changed.
Sharing::Sharing(KelvoDb& store, tk::Interp& interp, const std::string& pages)
    : store_(store), interp_(interp), pages_(std::filesystem::absolute(pages).string()) {
  std::map<std::string, std::string> stored = stored_settings(store_);
  if (auto r = stored.find("share_reach"); r != stored.end()) {
    for (const std::string& choice : reaches()) {
      if (r->second == choice) reach_ = choice;
    }
  }
  if (auto p = stored.find("share_port"); p != stored.end()) {
    int port = 0;
    // The whole text must be a number in range: "8391x" stops early and "70000" fails valid_port,
    // and both leave the default port.
    auto [end, error] = std::from_chars(p->second.data(), p->second.data() + p->second.size(), port);
    if (error == std::errc() && end == p->second.data() + p->second.size() && valid_port(port)) port_ = port;
  }
  if (auto o = stored.find("share_api_origin"); o != stored.end()) {
    try {
      allowed_origin_ = checked_origin(o->second);
    } catch (const std::invalid_argument&) {
      allowed_origin_.clear();  // an entry this version cannot read allows no origin
    }
  }
  view_token_ = stored.count("share_view_token") ? stored["share_view_token"] : "";
  control_token_ = stored.count("share_control_token") ? stored["share_control_token"] : "";
  restart();
}

void Sharing::ensure_tokens() {
  // Equal tokens are replaced too, since a view link would otherwise carry the control token.
  if (view_token_.size() == 32 && control_token_.size() == 32 && view_token_ != control_token_) return;
  std::string view = share::make_token();
  std::string control = share::make_token();
  std::map<std::string, std::string> stored = stored_settings(store_);
  store_setting(store_, stored, "share_view_token", view);
  store_setting(store_, stored, "share_control_token", control);
  view_token_ = view;
  control_token_ = control;
}

void Sharing::apply(const std::string& reach, int port) { apply(reach, port, allowed_origin_); }

void Sharing::apply(const std::string& reach, int port, const std::string& allowed_origin) {
  const std::string origin = checked_origin(allowed_origin);
  bool known = false;
  for (const std::string& choice : reaches()) known = known || choice == reach;
  if (!known) throw std::invalid_argument("sharing: no such choice \"" + reach + "\"");
  if (!valid_port(port)) throw std::invalid_argument("sharing: the port must be from 1 to 65535");
  std::map<std::string, std::string> stored = stored_settings(store_);
  store_setting(store_, stored, "share_reach", reach);
  store_setting(store_, stored, "share_port", std::to_string(port));
  // An empty origin is written only over an existing entry, to clear it.
  if (!origin.empty() || stored.count("share_api_origin")) store_setting(store_, stored, "share_api_origin", origin);
  reach_ = reach;
  port_ = port;
  allowed_origin_ = origin;
  restart();
}

void Sharing::new_links() {
  // Emptying both tokens makes ensure_tokens see them as missing and create new ones.
  std::string view = std::exchange(view_token_, "");
  std::string control = std::exchange(control_token_, "");
  try {
    ensure_tokens();
  } catch (...) {
    // Not stored: the links given out stay the ones that work.
    view_token_ = view;
    control_token_ = control;
    throw;
  }
  restart();  // the pages open now hold the old tokens: they are let go
}

// Clears the timer's observer, which would otherwise point to a destroyed object.
Sharing::~Sharing() { timer_gone(); }

void Sharing::attach(TimerScreenOne& timer) {
  if (timer_ && timer_ != &timer) timer_->observer = nullptr;
  timer_ = &timer;
  timer.observer = this;
  if (sharing_) sharing_->share(timer_);
}

void Sharing::shown_changed() {
  if (sharing_) sharing_->shown_changed();
}

void Sharing::timer_gone() noexcept {
  if (!timer_) return;
  timer_->observer = nullptr;
  timer_ = nullptr;
  if (sharing_) sharing_->timer_gone();
}

void Sharing::restart() {
  // sharing_ was built on a reference to *server_, so it goes first. The old server is gone before
  // a new one asks for the port.
  sharing_.reset();
  server_.reset();
  problem_.clear();
  if (reach_ == SHARE_OFF) return;
  ensure_tokens();
  share::ServerOptions o;
  o.reach = reach_ == SHARE_LOCAL_NETWORK ? share::Reach::local_network : share::Reach::this_computer;
  o.port = port_;
  o.view_token = view_token_;
  o.control_token = control_token_;
  o.pages = pages_;
  o.allowed_origin = allowed_origin_;
  try {
    server_ = std::make_unique<share::ShareServer>(o);
  } catch (const std::exception& e) {
    // With server_ left null, on() is false, port() is 0 and links() is empty.
    problem_ = e.what();
    return;
  }
  sharing_ = std::make_unique<share::TimerSharing>(*server_, interp_);
  // timer_ is still null when the constructor gets here; attach hands the timer over later.
  sharing_->share(timer_);
}

share::ApiRefusals Sharing::api_refusals() const { return server_ ? server_->api_refusals() : share::ApiRefusals{}; }

std::vector<ShareLink> Sharing::links() const {
  std::vector<ShareLink> found;
  if (!server_) return found;
  for (const std::string& base : server_->base_urls()) {
    // The token follows "#", a part of the address that browsers do not send in the page request.
    // Only the controller link carries the control token.
    found.push_back({"Presenter view", base + "/presenter.html#" + view_token_});
    found.push_back({"Phone viewer", base + "/viewer.html#" + view_token_});
    found.push_back({"Controller", base + "/controller.html#" + control_token_});
    found.push_back({"Video overlay", base + "/overlay#" + view_token_});
  }
  return found;
}

}  // namespace kelvo::app
