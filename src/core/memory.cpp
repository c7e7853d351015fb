// Memory variables and the procedure call stack.
#include "core/memory.h"

#include <algorithm>
#include <set>

#include "platform/ascii.h"

namespace core {

// Resolves variable names through a stack of call frames laid over one public table. Lookups run
// from the innermost frame outward and then to the public table, and a private entry may stand for
// a variable held further out. The maps are keyed by folded names, so each name passes through
// variable_name before it is used as a key; find and the declaring methods do this themselves,
// while visible_to_caller expects a folded name.
std::string variable_name(std::string_view name) {
    return platform::ascii_upper(name.substr(0, 10));
}

Value* Memory::find(std::string_view name) {
    return const_cast<Value*>(static_cast<const Memory*>(this)->find(name));
}

const Value* Memory::find(std::string_view name) const {
    const std::string key = variable_name(name);
    // The first frame that has the name decides, even when its entry leads to no variable: the
    // search then ends with nullptr instead of going on to the public table.
    for (auto f = frames_.rbegin(); f != frames_.rend(); ++f) {
        auto it = f->privates.find(key);
        if (it != f->privates.end()) return variable_of(it->second);
    }
    auto it = publics_.find(key);
    return it == publics_.end() ? nullptr : &it->second;
}

const Value* Memory::variable_of(const Private& p) const {
    if (const Value* own = std::get_if<Value>(&p)) return own;
    const Reference& r = std::get<Reference>(p);
    if (r.scope == public_scope) {
        auto it = publics_.find(r.name);
        return it == publics_.end() ? nullptr : &it->second;
    }
    const auto& privates = frames_[static_cast<std::size_t>(r.scope)].privates;
    auto it = privates.find(r.name);
    // An entry that is itself a reference gives nullptr here, so a reference is followed one step
    // only and visible_to_caller must resolve chains beforehand.
    return it == privates.end() ? nullptr : std::get_if<Value>(&it->second);
}

bool Memory::visible_to_caller(const std::string& name, Reference& found) const {
    // The current call is the last frame, so its caller is at depth() - 2: at depth 3 the scopes
    // tried are 1 and 0, and at depth 1 only the public table is left.
    for (int scope = depth() - 2; scope >= 0; --scope) {
        const auto& privates = frames_[static_cast<std::size_t>(scope)].privates;
        auto it = privates.find(name);
        if (it == privates.end()) continue;
        // A caller's own by-reference parameter: the new reference goes to the same variable.
        if (const Reference* further = std::get_if<Reference>(&it->second)) found = *further;
        else found = {scope, name};
        return true;
    }
    if (!publics_.count(name)) return false;
    found = {public_scope, name};
    return true;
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

void Memory::declare_parameter(std::string_view name, const Argument& argument) {
    Reference caller_variable;
    // The callee's frame must already be pushed, since the search skips the last frame. When the
    // name is not found, a by-reference argument's value is still of kind None, which is what the
    // parameter gets.
    if (argument.variable.empty() || frames_.empty() || !visible_to_caller(argument.variable, caller_variable)) {
        declare_private(name, argument.value);
        return;
    }
    frames_.back().privates[variable_name(name)] = std::move(caller_variable);
}

void Memory::declare_public(std::string_view name, Value v) {
    publics_[variable_name(name)] = std::move(v);
}

void Memory::release_all() {
    publics_.clear();
    // The frames themselves stay, so the running procedures keep their names and lines and each
    // pop_call still has its frame.
    for (Frame& f : frames_) f.privates.clear();
}

std::vector<std::string> Memory::names() const {
    std::set<std::string> all;  // std::string compares by unsigned byte value (char_traits<char>)
    for (const auto& [name, value] : publics_) all.insert(name);
    for (const Frame& f : frames_)
        for (const auto& [name, variable] : f.privates) all.insert(name);
    return {all.begin(), all.end()};
}

void Memory::push_call(std::string_view procedure) {
    frames_.push_back(Frame{variable_name(procedure), 0, {}});
}

// Needs a frame to remove. References point only outward, so no remaining frame refers to the one
// that goes.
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

