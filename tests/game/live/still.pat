// still.lsa in the pattern language: a row of ten still bullets beside the
// player, fired in the first frame.
update {
    if frame == 0 {
        for k in 0..10 {
            fire(180.0 + k * 9.0, 400.0, 0.0, 0.0)
        }
    }
}
