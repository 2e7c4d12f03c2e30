// NotificationCenter: observers by name and object; posts at once.
//
// An observer gives a name (empty: every name) and an object (null: any
// sender) and receives matching notifications synchronously on the posting
// thread, in the order observers were added. Observers may add or remove
// observers, and post, while they are being called.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Notification.h"

namespace foundation {

class NotificationCenter {
 public:
  using Token = uint64_t;
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  Token addObserver(const std::string& name, const Object* object, Handler handler);
  void removeObserver(Token token);

  void post(const Notification& notification);
  void post(const std::string& name, Object* object, Dictionary userInfo = {});

 private:
  struct Observer {
    Token token;
    std::string name;
    const Object* object;
    std::shared_ptr<Handler> handler;
  };
  std::mutex mutex_;
  std::vector<Observer> observers_;
  Token nextToken_ = 1;
};

// Removes its observer when it goes.
class ObserverToken {
 public:
  ObserverToken() = default;
  ObserverToken(NotificationCenter& center, NotificationCenter::Token token) : center_(&center), token_(token) {}
  ObserverToken(ObserverToken&& o) noexcept : center_(o.center_), token_(o.token_) { o.center_ = nullptr; }
  ObserverToken& operator=(ObserverToken&& o) noexcept;
  ~ObserverToken() { reset(); }
  void reset();

 private:
  NotificationCenter* center_ = nullptr;
  NotificationCenter::Token token_ = 0;
};

}  // namespace foundation
