#pragma once
// Creature records, the records of a dump by class id, and the resist kinds of the world database.

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vexmark {

// A weenie is a creature when the weenie type of its `weenie` row is this.
inline constexpr std::uint32_t WEENIE_TYPE_CREATURE = 10;
// The int property whose value is a creature's type.
inline constexpr std::uint32_t PROPERTY_INT_CREATURE_TYPE = 2;

struct ResistKind {
  std::uint32_t property_type;  // the float property type that carries the resist
  std::string_view name;        // the name the resist is stored and written under
};

inline constexpr std::size_t RESIST_KIND_COUNT = 8;

// The float property types that carry resists. Not contiguous: nether sits alone at 166.
inline constexpr std::array<ResistKind, RESIST_KIND_COUNT> RESIST_KINDS{{
    {64, "slash"},
    {65, "pierce"},
    {66, "bludgeon"},
    {67, "fire"},
    {68, "cold"},
    {69, "acid"},
    {70, "electric"},
    {166, "nether"},
}};

namespace creature_detail {

inline constexpr std::uint32_t NO_RESIST = 0xFF;

constexpr std::uint32_t largest_resist_property() {
  std::uint32_t largest = 0;
  for (const ResistKind& kind : RESIST_KINDS)
    largest = kind.property_type > largest ? kind.property_type : largest;
  return largest;
}

// The index into RESIST_KINDS of each float property type up to the largest of them.
inline constexpr auto RESIST_KIND_OF_PROPERTY = [] {
  std::array<std::uint8_t, largest_resist_property() + 1> index{};
  index.fill(NO_RESIST);
  for (std::size_t k = 0; k < RESIST_KIND_COUNT; ++k)
    index[RESIST_KINDS[k].property_type] = static_cast<std::uint8_t>(k);
  return index;
}();

}  // namespace creature_detail

// The index into RESIST_KINDS of a float property type, or nothing when it is no resist.
constexpr std::optional<std::size_t> resist_kind_for_property(std::uint32_t property_type) {
  using creature_detail::RESIST_KIND_OF_PROPERTY;
  if (property_type >= RESIST_KIND_OF_PROPERTY.size()) return std::nullopt;
  const std::uint8_t kind = RESIST_KIND_OF_PROPERTY[property_type];
  if (kind == creature_detail::NO_RESIST) return std::nullopt;
  return kind;
}

// The index into RESIST_KINDS of a resist name, or nothing for another name.
std::optional<std::size_t> resist_kind_for_name(std::string_view name);

// A creature's resists: at most one value per resist kind. Iteration visits the
// present entries in RESIST_KINDS order.
class ResistMap {
 public:
  // Inserts the value, or replaces the one already held for that kind.
  void set(std::size_t kind, double value) {
    values_[kind] = value;
    present_ = static_cast<std::uint8_t>(present_ | (1u << kind));
  }
  bool contains(std::size_t kind) const { return (present_ >> kind) & 1u; }
  // The value held for a kind, or nullptr.
  const double* find(std::size_t kind) const { return contains(kind) ? &values_[kind] : nullptr; }
  const double* find(std::string_view name) const {
    auto kind = resist_kind_for_name(name);
    return kind ? find(*kind) : nullptr;
  }
  bool empty() const { return present_ == 0; }
  std::size_t size() const { return static_cast<std::size_t>(__builtin_popcount(present_)); }

  // Calls `f(name, value)` for each present entry, in RESIST_KINDS order.
  template <typename F>
  void for_each(F&& f) const {
    for (std::size_t k = 0; k < RESIST_KIND_COUNT; ++k) {
      if (contains(k)) f(RESIST_KINDS[k].name, values_[k]);
    }
  }

  bool operator==(const ResistMap& other) const;

 private:
  std::array<double, RESIST_KIND_COUNT> values_{};
  std::uint8_t present_ = 0;
};

// One creature.
struct CreatureResists {
  std::string name;                 // the class name exactly as it stands in the dump
  std::uint32_t creature_type = 0;  // int property 2; 0 when the dump gives none
  ResistMap resists;

  explicit CreatureResists(std::string name_in) : name(std::move(name_in)) {}

  void set_creature_type(std::uint32_t value) { creature_type = value; }
  void set_resist(std::size_t kind, double value) { resists.set(kind, value); }

  bool operator==(const CreatureResists& other) const = default;
};

// Creatures by class id; iteration order is unspecified.
using CreatureRecords = std::unordered_map<std::uint32_t, CreatureResists>;

}  // namespace vexmark
