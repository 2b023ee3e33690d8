// A workspace of N note materials, each placed as a card on one board in rows,
// as the store and start-up benchmarks load and save it.
#pragma once

#include <string>
#include <utility>

#include <mivora/json.h>

namespace mivora::bench {

inline constexpr int kGeneratedCardWidth = 240;
inline constexpr int kGeneratedCardHeight = 160;
inline constexpr int kGeneratedCardsPerRow = 50;

// Material `index`; a nonzero `edit` marks its title as changed that many times.
inline json::Value generated_material(int index, int edit) {
  std::string number = std::to_string(index);
  return {{"kind", "note"},
          {"title", "Field note " + number + (edit ? " (edit " + std::to_string(edit) + ")" : "")},
          {"body", "Observations gathered at site " + number +
                       ": water level, soil samples, the bridge footings and two interviews."},
          {"role", "Summary"},
          {"createdAt", "2025-03-01T09:00:00.000Z"}};
}

inline json::Value generated_workspace(int materials) {
  json::Value objects = json::Value::object();
  json::Value placements = json::Value::array();
  for (int index = 0; index < materials; ++index) {
    std::string id = "material-" + std::to_string(index);
    objects[id] = generated_material(index, 0);
    placements.push_back({{"id", "card-" + std::to_string(index)},
                          {"objectId", id},
                          {"x", (index % kGeneratedCardsPerRow) * kGeneratedCardWidth},
                          {"y", (index / kGeneratedCardsPerRow) * kGeneratedCardHeight},
                          {"w", kGeneratedCardWidth},
                          {"h", kGeneratedCardHeight}});
  }
  return {{"version", 1},
          {"boardTitle", "Generated"},
          {"objects", std::move(objects)},
          {"placements", std::move(placements)},
          {"edges", json::Value::array()}};
}

}  // namespace mivora::bench
