/*
 * Keeps an ownership tree in which a child enters its owner's list on construction and leaves it
 * on destruction.
 */
#include "platform/core/Component.h"

#include <algorithm>

namespace platform {

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
    if (FOwner) FOwner->Insert(this);
}

TComponent::~TComponent() {
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        // The child's own destructor removes it from this list.
        delete last;
    }
    // Needed also when the component is deleted directly, or its owner would later delete it
    // again.
    if (FOwner) FOwner->Remove(this);
}

void TComponent::Insert(TComponent* component) {
    FComponents.push_back(component);
}

void TComponent::Remove(TComponent* component) {
    auto it = std::find(FComponents.begin(), FComponents.end(), component);
    if (it != FComponents.end()) FComponents.erase(it);
}

} // namespace platform
