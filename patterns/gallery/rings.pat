// rings.pat: a ring of 24 bullets every 30 frames, each ring turned a
// little further than the last, from the top of the field. The rank thins
// or thickens the rings: 16 bullets at rank 0, 24 at 0.5, 32 at 1.
const COUNT = int(16.0 + 16.0 * rank)

let turn = 0.0

update {
    if frame % 30 == 0 {
        for k in 0..COUNT {
            fire(400.0, 150.0, 2.0, turn + k * 360.0 / COUNT, STAR)
        }
        turn += 7.5
    }
}
