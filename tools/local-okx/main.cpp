// Placeholder for the local exchange program.
int main() { return 0; }
