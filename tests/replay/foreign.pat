// foreign.pat: a pattern that looks nothing like patterns/test.lsa (a dense
// ring every ten frames from the field's middle). The window tests put it in
// build/run as test.lsb, the way a user makes a pattern the test bed's own,
// and must not see it.
update {
    if frame % 10 == 0 {
        for k in 0..72 { fire(400.0, 300.0, 3.0, k * 5.0 + frame, STAR) }
    }
}
