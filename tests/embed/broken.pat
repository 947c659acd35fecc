// broken.pat: a pattern that does not compile (a missing comma), for the
// embedding test: the host must print the compiler's message with its
// file:line:col and exit with 1.
update {
    fire(400.0, 150.0 2.0, 90.0, STAR)
}
