#pragma once

#include <functional>
#include <vector>

namespace platform {

// Base of every component: a component may own others, and an owner destroys
// what it owns when it is destroyed itself, newest first.
class TComponent {
  public:
    explicit TComponent(TComponent* AOwner);
    virtual ~TComponent();

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const std::vector<TComponent*>& Components() const { return FComponents; }

  private:
    void Insert(TComponent* component);
    void Remove(TComponent* component);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
};

// An event with the sender alone; called only when assigned.
using TNotifyEvent = std::function<void(TComponent* Sender)>;

} // namespace platform
