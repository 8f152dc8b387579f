/*
 * Parses strict JSON through the library's event interface, so that depth is checked as containers
 * open rather than after the value is built. DepthLimitedBuilder receives the events, keeps a
 * stack of open containers and returns false to stop the parser. The parse functions differ in
 * limit, in whether text may follow the value and in whether repeated keys are noted. A separate
 * walk measures values that already exist.
 */
#include "core/json_nesting.hpp"

#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace studio {

namespace {

// Shared by the function that writes the message and the one that recognises it, so a new wording
// keeps them in step.
constexpr std::string_view kNestingCause = "nested deeper than ";

// Builds the value the JSON reader reports, refusing anything nested deeper
// than its limit before it is built. Given somewhere to put them, it notes
// the keys repeated within the first `noted_levels` levels.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(std::size_t limit, RepeatedKeys* repeats = nullptr, std::size_t noted_levels = 0)
      : limit_(limit), repeats_(repeats), noted_levels_(noted_levels) {}

  json root;
  bool too_deep = false;
  std::string error;

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(json::number_integer_t value) { return put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return put(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
  bool string(json::string_t& value) { return put(std::move(value)); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool key(json::string_t& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // Reached for errors the parser finds itself; a stop requested by the builder leaves error
  // empty.
  bool parse_error(std::size_t, const std::string&, const json::exception& e) {
    error = e.what();
    return false;
  }

 private:
  // Where an open container sits in its parent: a member's key or an element's index.
  struct Step {
    std::string key;
    std::size_t index = 0;
    bool element = false;
  };

  std::size_t limit_;
  RepeatedKeys* repeats_;
  std::size_t noted_levels_;
  std::vector<json*> open_;
  std::vector<Step> path_;  // one step for each open container but the outermost
  std::string key_;

  bool noting() const { return repeats_ && open_.size() <= noted_levels_; }
  void note_repeat() {
    RepeatedKeys* level = repeats_;
    // Follows path_ from the outermost container to the one holding the key. In
    // {"a":{"b":1,"b":2},"a":{}} b is first noted under a; the second a is then noted at the top,
    // and a's entry with b is erased.
    for (const auto& step : path_) level = step.element ? &level->elements[step.index] : &level->members[step.key];
    level->note(key_);
    // The earlier value is replaced, and what it repeated with it.
    level->members.erase(key_);
  }
  json* place(json&& value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    json* top = open_.back();
    if (top->is_array()) return &top->emplace_back(std::move(value));
    const std::size_t members = top->size();
    json& slot = (*top)[key_];
    // operator[] adds a missing key, so an unchanged size means the key was already there. The
    // note is made before the new value's own members arrive, so their repeats survive.
    if (top->size() == members && noting()) note_repeat();
    slot = std::move(value);
    return &slot;
  }
  bool put(json&& value) {
    place(std::move(value));
    return true;
  }
  bool open(json&& container) {
    if (open_.size() >= limit_) {
      too_deep = true;
      return false;
    }
    std::optional<Step> step;
    if (!open_.empty() && noting()) {
      const json* top = open_.back();
      // Taken before placing, while the list's size is still the new element's index. It joins
      // path_ after placing, because note_repeat needs the path to the parent.
      step = top->is_array() ? Step{.index = top->size(), .element = true} : Step{.key = key_};
    }
    // Placed from the parent's level: a repeat of its key belongs there.
    open_.push_back(place(std::move(container)));
    if (step) path_.push_back(std::move(*step));
    return true;
  }
  bool close() {
    open_.pop_back();
    // Runs after the pop, so noting() sees the same depth as when open() decided to add a step;
    // otherwise path_ would drift out of line with open_.
    if (!open_.empty() && noting()) path_.pop_back();
    return true;
  }
};

}  // namespace

std::string json_nesting_limit_text(std::size_t limit) {
  return std::string(kNestingCause) + std::to_string(limit) + " levels";
}

bool is_json_nesting_error(std::string_view error) { return error.starts_with(kNestingCause); }

bool json_nests_within(const json& value, std::size_t limit) {
  std::vector<std::pair<const json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [at, above] = pending.back();
    pending.pop_back();
    if (!at->is_structured()) continue;
    const std::size_t level = above + 1;
    // For {"a":[1]} and limit 1, the object is level 1 and passes, the list is level 2 and fails.
    // A scalar passes even limit 0.
    if (level > limit) return false;
    for (const auto& member : *at)
      if (member.is_structured()) pending.emplace_back(&member, level);
  }
  return true;
}

Result<json> parse_json_within(std::string_view text, std::size_t limit) {
  DepthLimitedBuilder builder(limit);
  if (json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true))
    return std::move(builder.root);
  // Checked first, since a refusal for depth leaves no parser text to report.
  if (builder.too_deep) return fail(json_nesting_limit_text(limit));
  return fail(builder.error.empty() ? std::string("invalid JSON") : builder.error);
}

Result<JsonText> parse_json_noting_repeats(std::string_view text, std::size_t noted_levels) {
  JsonText parsed;
  // With the largest possible limit depth refuses nothing, so too_deep needs no check here.
  DepthLimitedBuilder builder(std::numeric_limits<std::size_t>::max(), &parsed.repeated, noted_levels);
  if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true))
    return fail(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  parsed.value = std::move(builder.root);
  return parsed;
}

std::optional<json> parse_json_prefix_within(const char* first, const char* last, std::size_t limit) {
  DepthLimitedBuilder builder(limit);
  // The final false lets the parser stop after one value instead of demanding the end of the
  // input.
  if (!json::sax_parse(first, last, &builder, json::input_format_t::json, false)) return std::nullopt;
  return std::move(builder.root);
}

}  // namespace studio
