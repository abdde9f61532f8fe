// The resources are compiled in through this library's object files.
namespace kvp_resources_anchor {
int keep = 0;
}
