// The link probe of a build without the program: it links nothing of its own.
int main() { return 0; }
