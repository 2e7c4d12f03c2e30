/*
 * Matches and calls observers in two phases. A post copies the matching tokens and handlers under
 * the mutex, then calls them with the mutex free, so a handler can add, remove or post without
 * deadlock. An observer added meanwhile is not in that copy and first hears a later post.
 * ObserverToken owns one registration and ends it on reset or destruction.
 */
#include "platform/foundation/NotificationCenter.h"

namespace foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter();
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, const Object* object,
                                                          Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  Token t = nextToken_++;
  // Shared, so the copy made by post keeps the handler alive even when it removes its own observer
  // while running.
  observers_.push_back({t, name, object, std::make_shared<Handler>(std::move(handler))});
  return t;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = observers_.begin(); it != observers_.end(); ++it) {
    if (it->token == token) {
      observers_.erase(it);
      return;
    }
  }
}

void NotificationCenter::post(const Notification& n) {
  std::vector<std::pair<Token, std::shared_ptr<Handler>>> matching;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& o : observers_) {
      if (!o.name.empty() && o.name != n.name) continue;
      if (o.object && o.object != n.object.get()) continue;
      matching.emplace_back(o.token, o.handler);
    }
  }
  for (auto& [token, handler] : matching) {
    // An observer removed by an earlier handler of this post is skipped.
    bool stillThere = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& o : observers_)
        if (o.token == token) stillThere = true;
    }
    if (stillThere) (*handler)(n);
  }
}

void NotificationCenter::post(const std::string& name, Object* object, Dictionary userInfo) {
  post(Notification{name, Ref<Object>(object), std::move(userInfo)});
}

ObserverToken& ObserverToken::operator=(ObserverToken&& o) noexcept {
  if (this != &o) {
    // The observer held until now is removed first, or it would stay registered with no token left
    // to remove it.
    reset();
    center_ = o.center_;
    token_ = o.token_;
    o.center_ = nullptr;
  }
  return *this;
}

void ObserverToken::reset() {
  if (center_) center_->removeObserver(token_);
  center_ = nullptr;
}

}  // namespace foundation
