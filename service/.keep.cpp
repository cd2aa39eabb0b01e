// Keeps the library defined before its first source file exists.
