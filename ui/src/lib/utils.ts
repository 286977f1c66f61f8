import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

// Joins class lists; of two conflicting utility classes the later one wins.
export function mergeClasses(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

export const cn = mergeClasses;
