#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vepra {

class ProviderContainer;

// How one long-lived service or holder is made. Declare providers as `inline const` variables:
// the container keys them by address.
template <class T>
class Provider {
public:
    using Factory = std::function<std::unique_ptr<T>(ProviderContainer&)>;
    Provider(QString name, Factory factory) : name_(std::move(name)), factory_(std::move(factory)) {}

    const QString& name() const { return name_; }
    const Factory& factory() const { return factory_; }

private:
    QString name_;
    Factory factory_;
};

// Owns the services and holders of one run (one per test in tests). Each is made on first read,
// after what it reads itself, and destroyed in the reverse order of making.
class ProviderContainer {
public:
    ProviderContainer() = default;
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;
    ~ProviderContainer();

    template <class T>
    T& read(const Provider<T>& provider) {
        const void* key = &provider;
        if (auto it = index_.find(key); it != index_.end()) {
            return *static_cast<T*>(entries_[it->second]->get());
        }
        beginMaking(key, provider.name());
        std::unique_ptr<T> made;
        try {
            auto o = overrides_.find(key);
            made = o != overrides_.end() ? (*static_cast<typename Provider<T>::Factory*>(o->second.get()))(*this)
                                         : provider.factory()(*this);
        } catch (...) {
            making_.erase(key);
            throw;
        }
        making_.erase(key);
        T* raw = made.get();
        entries_.push_back(std::make_unique<Entry<T>>(std::move(made)));
        index_[key] = entries_.size() - 1;
        return *raw;
    }

    // The provider's object when it was made, else null (never makes it).
    template <class T>
    T* existing(const Provider<T>& provider) {
        const auto it = index_.find(&provider);
        return it == index_.end() ? nullptr : static_cast<T*>(entries_[it->second]->get());
    }

    // Replaces how a provider is made; only before its first read.
    template <class T>
    void override(const Provider<T>& provider, typename Provider<T>::Factory factory) {
        checkNotMade(&provider, provider.name());
        overrides_[&provider] =
            std::shared_ptr<void>(new typename Provider<T>::Factory(std::move(factory)),
                                  [](void* p) { delete static_cast<typename Provider<T>::Factory*>(p); });
    }

    // Binds a provider to an object the caller keeps alive (a fake in tests).
    template <class T>
    void overrideWithValue(const Provider<T>& provider, T& value) {
        checkNotMade(&provider, provider.name());
        T* raw = &value;
        entries_.push_back(std::make_unique<Borrowed>(raw));
        index_[&provider] = entries_.size() - 1;
    }

    template <class T>
    bool contains(const Provider<T>& provider) const {
        return index_.count(&provider) != 0;
    }

private:
    struct EntryBase {
        virtual ~EntryBase() = default;
        virtual void* get() = 0;
    };
    template <class T>
    struct Entry : EntryBase {
        explicit Entry(std::unique_ptr<T> v) : value(std::move(v)) {}
        void* get() override { return value.get(); }
        std::unique_ptr<T> value;
    };
    struct Borrowed : EntryBase {
        explicit Borrowed(void* v) : value(v) {}
        void* get() override { return value; }
        void* value;
    };

    void beginMaking(const void* key, const QString& name);
    void checkNotMade(const void* key, const QString& name) const;

    std::vector<std::unique_ptr<EntryBase>> entries_;
    std::unordered_map<const void*, std::size_t> index_;
    std::unordered_map<const void*, std::shared_ptr<void>> overrides_;
    std::unordered_set<const void*> making_;
};

}  // namespace vepra
