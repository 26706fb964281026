// An empty program that links one library whole with only the libraries
// below it (tests/CMakeLists.txt): a call from that layer to one above it
// has no definition here, so the link fails.
int main() { return 0; }
