// Placeholder source for a library whose folder holds headers only.
