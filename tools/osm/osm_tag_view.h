// libosmium's tag list seen through OsmTagLookup, for the reader and for
// tests that read OpenStreetMap files beside the compiler.
#pragma once

#include "tools/osm/osm_tags.h"

#include <osmium/osm/tag.hpp>

class OsmiumTagView : public OsmTagLookup
{
public:
    explicit OsmiumTagView(const osmium::TagList& tags) : m_tags(tags) {}
    const char* Get(const char* key) const override { return m_tags.get_value_by_key(key); }

private:
    const osmium::TagList& m_tags;
};
