// Returns zero and does nothing else; it takes no input.
int AppPlaceholder() { return 0; }
