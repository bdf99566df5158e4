// Placeholder entry point until the application delegate lands.
int main() { return 0; }
