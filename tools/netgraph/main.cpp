// netgraph: writes a data set's road network, or one of its cells, as a node
// graph and a link-direction line graph for python3-networkx (see
// tools/netgraph/net_graph.h for the files).
//   netgraph [--mode M] [--end-zones] [--cell CELL_ID] MAP_FOLDER OUT_PREFIX
// Reading them back:
//   import networkx as nx
//   g = nx.read_edgelist("out.nodes", create_using=nx.MultiDiGraph, nodetype=int,
//                        data=(("weight", int), ("link", int)))
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/network_db_set.h"
#include "tools/netgraph/net_graph.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    NetGraphOptions options;
    long long cellId = -1;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i++)
    {
        if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc)
            options.mode = static_cast<u32>(std::strtoul(argv[++i], nullptr, 10)) % 8;
        else if (std::strcmp(argv[i], "--cell") == 0 && i + 1 < argc)
            cellId = std::strtoll(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--end-zones") == 0)
            options.endZones = true;
        else
            break;
    }
    if (argc - i != 2)
    {
        std::fprintf(stderr, "usage: netgraph [--mode M] [--end-zones] [--cell CELL_ID] MAP_FOLDER OUT_PREFIX\n");
        return 2;
    }
    CCountryList countries;
    countries.AddKnownCountries();
    countries.AddDataPath(Utf8ToWide(CStrA(argv[i])));
    CNetworkDbSet set(countries);
    if (set.Load() != 0 || set.GetDbCount() == 0)
    {
        std::fprintf(stderr, "netgraph: %s: no road network files could be read\n", argv[i]);
        return 1;
    }
    std::string error;
    bool written = false;
    if (cellId >= 0)
    {
        const std::unique_ptr<CNetworkCell> cell = set.LoadCell(options.mode, static_cast<u32>(cellId));
        if (!cell)
            error = "cell " + std::to_string(cellId) + " cannot be loaded";
        else
            written = WriteCellGraphs(*cell, options, argv[i + 1], error);
    }
    else
    {
        written = WriteDataSetGraphs(set, options, argv[i + 1], error);
    }
    if (!written)
    {
        std::fprintf(stderr, "netgraph: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
