// A call left open: does not compile.
update {
    fire(180.0, 400.0
}
