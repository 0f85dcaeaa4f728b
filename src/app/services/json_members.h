#pragma once

#include "services/json.h"

#include <string>
#include <unordered_map>

namespace json {

// Finds and adds the members of an object in constant time, where the ordered object alone
// searches them one by one. While in use, the object changes only through the index.
class MemberIndex
{
public:
    // `object` holds a JSON object.
    explicit MemberIndex(Json &object);
    // The member `key`, added as null at the end when missing.
    Json &operator[](const std::string &key);
    bool contains(const std::string &key) const { return m_positions.contains(key); }

private:
    // The object's members as the list they are kept in.
    Json::object_t::Container &m_members;
    std::unordered_map<std::string, std::size_t> m_positions;
};

} // namespace json
