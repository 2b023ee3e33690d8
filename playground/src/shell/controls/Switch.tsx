export interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  disabled?: boolean;
  tone?: 'light' | 'dark';
}

/**
 * An on/off setting. It is a real checkbox underneath, so Space, forms and
 * assistive technology treat it as one; the track and thumb are drawing only.
 */
export function Switch({ checked, onChange, label, disabled = false, tone = 'light' }: SwitchProps) {
  return (
    <span className="mivora-switch" data-tone={tone}>
      <input
        type="checkbox"
        role="switch"
        aria-label={label}
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.currentTarget.checked)}
      />
      <span className="mivora-switch-track" aria-hidden="true">
        <span className="mivora-switch-thumb" />
      </span>
    </span>
  );
}
