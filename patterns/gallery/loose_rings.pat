// loose_rings.pat: rings of loose lasers. Every 40 frames an emitter that
// swings across the top of the field throws a ring of 16 short lasers,
// each a segment 36 long flying out along its heading; every other ring
// is turned half a step and slower. Each leaves the field whole, as a
// bullet does.
update {
    if frame % 40 == 0 {
        let n = frame / 40
        let x = 400.0 + 250.0 * sin(frame * 0.9)
        let half = n % 2 * 11.25
        for k in 0..16 {
            loose_laser(x, 150.0, 3.0 - n % 2 * 0.8, half + k * 22.5, 36.0, 5.0, RICE)
        }
        fire(x, 150.0, 2.0, aim(x, 150.0), STAR)
    }
}
