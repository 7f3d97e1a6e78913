#pragma once
// Per-process shared state, one value per type, reachable from any thread.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace tallymere::app {

class StateRegistry {
public:
    // Registers a new T built from the arguments. A type registers once: a
    // second registration keeps the first value and returns it.
    template <class T, class... Args>
    std::shared_ptr<T> manage(Args&&... args) {
        auto value = std::make_shared<T>(std::forward<Args>(args)...);
        std::lock_guard lock(mutex_);
        auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), value);
        return std::static_pointer_cast<T>(it->second);
    }

    // The registered T, or null before it has been registered.
    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tallymere::app
