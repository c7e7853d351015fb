// Memory variables and the procedure call stack.
#include "core/memory.h"

#include <algorithm>
#include <set>

#include "platform/ascii.h"

namespace core {

std::string variable_name(std::string_view name) {
    return platform::ascii_upper(name.substr(0, 10));
}

Value* Memory::find(std::string_view name) {
    return const_cast<Value*>(static_cast<const Memory*>(this)->find(name));
}

const Value* Memory::find(std::string_view name) const {
    const std::string key = variable_name(name);
    for (auto f = frames_.rbegin(); f != frames_.rend(); ++f) {
        auto it = f->privates.find(key);
        if (it != f->privates.end()) return &it->second;
    }
    auto it = publics_.find(key);
    return it == publics_.end() ? nullptr : &it->second;
}

void Memory::assign(std::string_view name, Value v) {
    if (Value* existing = find(name)) {
        *existing = std::move(v);
        return;
    }
    declare_private(name, std::move(v));
}

void Memory::declare_private(std::string_view name, Value v) {
    if (frames_.empty()) {
        declare_public(name, std::move(v));
        return;
    }
    frames_.back().privates[variable_name(name)] = std::move(v);
}

void Memory::declare_public(std::string_view name, Value v) {
    publics_[variable_name(name)] = std::move(v);
}

void Memory::release_all() {
    publics_.clear();
    for (Frame& f : frames_) f.privates.clear();
}

std::vector<std::string> Memory::names() const {
    std::set<std::string> all;  // std::string compares by unsigned byte value (char_traits<char>)
    for (const auto& [name, value] : publics_) all.insert(name);
    for (const Frame& f : frames_)
        for (const auto& [name, value] : f.privates) all.insert(name);
    return {all.begin(), all.end()};
}

void Memory::push_call(std::string_view procedure) {
    frames_.push_back(Frame{variable_name(procedure), 0, {}});
}

void Memory::pop_call() { frames_.pop_back(); }

void Memory::set_line(int line) {
    if (!frames_.empty()) frames_.back().line = line;
}

const std::string& Memory::procedure() const {
    static const std::string startup = "<startup>";
    return frames_.empty() ? startup : frames_.back().procedure;
}

int Memory::line() const { return frames_.empty() ? 0 : frames_.back().line; }

}  // namespace core

