#include "services/json_members.h"

namespace json {

MemberIndex::MemberIndex(Json &object) : m_members(object.get_ref<Json::object_t &>())
{
    for (std::size_t i = 0; i < m_members.size(); ++i)
        m_positions.emplace(m_members[i].first, i);
}

Json &MemberIndex::operator[](const std::string &key)
{
    const auto [position, added] = m_positions.try_emplace(key, m_members.size());
    if (added)
        m_members.emplace_back(key, nullptr);
    return m_members[position->second].second;
}

} // namespace json
