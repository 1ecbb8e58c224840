import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";

import { frequency, type KnobSpec } from "./format";
import { Knob } from "./Knob";

afterEach(cleanup);

function Harness(props: { spec: KnobSpec; start: number; seen: number[] }) {
  const [v, setV] = useState(props.start);
  return (
    <Knob
      {...props.spec}
      label="k"
      value={v}
      offLabel="off"
      display={frequency}
      onChange={(n) => {
        props.seen.push(n);
        setV(n);
      }}
    />
  );
}

describe("the knob", () => {
  const lowcut: KnobSpec = { min: 40, max: 300, step: 5, reset: 80, offable: true };

  it("turns with the wheel, ten steps with Shift, and resets on a double click", () => {
    const seen: number[] = [];
    render(<Harness spec={lowcut} start={100} seen={seen} />);
    const k = screen.getByRole("slider");
    fireEvent.wheel(k, { deltaY: -1 });
    fireEvent.wheel(k, { deltaY: 1, shiftKey: true });
    fireEvent.doubleClick(k);
    expect(seen).toEqual([105, 55, 80]);
    expect(k.getAttribute("aria-valuetext")).toBe("80 Hz");
  });

  it("drags 180 px over the whole sweep, 900 px with Shift, and off below the first positions", () => {
    const seen: number[] = [];
    render(<Harness spec={{ min: 0, max: 1, step: 0.01, reset: 0 }} start={0.5} seen={seen} />);
    const k = screen.getByRole("slider");
    fireEvent.pointerDown(k, { button: 0, clientY: 200, pointerId: 1 });
    fireEvent.pointerMove(k, { clientY: 182, pointerId: 1 });
    expect(seen.at(-1)).toBe(0.6);
    fireEvent.pointerMove(k, { clientY: 182, shiftKey: true, pointerId: 1 });
    expect(seen.at(-1)).toBe(0.52);
    fireEvent.pointerUp(k, { pointerId: 1 });
    fireEvent.pointerMove(k, { clientY: 0, pointerId: 1 });
    expect(seen.at(-1)).toBe(0.52);

    cleanup();
    const seen2: number[] = [];
    render(<Harness spec={lowcut} start={40} seen={seen2} />);
    const k2 = screen.getByRole("slider");
    fireEvent.pointerDown(k2, { button: 0, clientY: 100, pointerId: 1 });
    fireEvent.pointerMove(k2, { clientY: 110, pointerId: 1 });
    expect(seen2.at(-1)).toBe(0);
    expect(k2.getAttribute("aria-valuetext")).toBe("off");
  });

  it("does nothing while disabled", () => {
    const seen: number[] = [];
    render(<Knob {...lowcut} label="k" value={100} display={frequency} disabled onChange={(n) => seen.push(n)} />);
    const k = screen.getByRole("slider");
    fireEvent.keyDown(k, { key: "ArrowUp" });
    fireEvent.wheel(k, { deltaY: -1 });
    fireEvent.doubleClick(k);
    expect(seen).toEqual([]);
  });
});
