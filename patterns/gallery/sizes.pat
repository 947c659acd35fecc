// sizes.pat: a wave of bullets of mixed sizes and colours. Every 45 frames
// a wave rolls down from the top: a row of large halos, slow, hit within 9
// units as large as they look, and a spray of small pellets, quick, hit
// within 2.5, tinted through the colours; every 15 frames a fan of kunai
// aimed at the player curls off, each drawn along its heading.
let wave = 0

// An opaque colour from its red, green and blue (0 .. 255 each).
fn rgb(r: int, g: int, b: int) {
    return 0xFF000000 + r * 65536 + g * 256 + b
}

// A channel of a colour wheel: 0 .. 254 round the hue (degrees).
fn channel(hue: real) {
    return int(127.0 + 127.0 * sin(hue))
}

update {
    if frame % 45 == 0 {
        wave += 1
        let t = real(wave) * 40.0
        for k in 0..7 {
            let h = fire(100.0 + real(k) * 100.0, 10.0, 1.2, 90.0, HALO)
            h.hit = 9.0
            h.graze = 19.0
            h.color = rgb(160 + channel(t + real(k) * 50.0) * 95 / 254, 110, 255)
        }
        for k in 0..36 {
            let hue = t + real(k) * 10.0
            let p = fire(400.0, 20.0, 3.0, 20.0 + real(k) * 4.0, PELLET)
            p.hit = 2.5
            p.graze = 12.5
            p.color = rgb(channel(hue), channel(hue + 120.0), channel(hue + 240.0))
        }
    }
    if frame % 15 == 7 {
        let at = aim(400.0, 40.0)
        for k in 0..7 {
            let c = fire(400.0, 40.0, 4.0, at + real(k - 3) * 9.0, KUNAI)
            c.turned = 1
            c.color = 0xFFFFFFFF
            c.hit = 3.0
            c.spin = real(k - 3) * 0.35
        }
    }
}
