// bursts.pat: random bursts. Every 20 frames, 30 bullets from a random point
// of the upper field, each with its own random direction and speed, all with
// one random look. Random numbers come from the machine's generator, so a
// run with the same seed (lsbrun --seed) repeats exactly.
update {
    if frame % 20 == 0 {
        let x = rand(120.0, 680.0)
        let y = rand(60.0, 300.0)
        let look = randi(0, 10)
        repeat 30 {
            fire(x, y, rand(0.8, 3.2), rand(0.0, 360.0), look)
        }
    }
}
